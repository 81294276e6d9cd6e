// Files a user hands us that are not what they should be: each is refused whole, with a message
// that names the file and says what is wrong.

#include "files/csv.h"
#include "record/record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class BadFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("vantrel-bad-files-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string file(const std::string& name, const std::string& content) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    fs::path dir_;
};

std::string valid_record(std::string_view measurement) {
    record::Record r;
    r.measurement = std::string(measurement);
    r.curves.push_back({"1", {{1, 2, 3}, {0.1, 0.2, 0.3}}, "mV", "mA"});
    return record::write_record(r);
}

// A version-2 record of one two-point VA curve with these readings.
std::string readings_record(const std::string& readings) {
    return R"({"format": "vantrel-record", "format_version": 2, "measurement": "va", "curves": [)"
           R"({"x": [1, 2], "y": [1, 2], "readings": )" +
           readings + "}]}";
}

TEST_F(BadFiles, EachIsRefusedWithItsOwnMessage) {
    const std::string good = valid_record("va");
    const struct {
        const char* name;
        std::string content;
        const char* message;
    } cases[] = {
        {"malformed.json", R"({"measurement": "va", "curves": [1,]})", "not a valid record"},
        {"truncated.json", good.substr(0, good.size() / 2), "truncated"},
        {"truncated.csv", "1.0,2.0\r\n3.0,4", "truncated"},
        {"binary.csv", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "binary content"},
        {"latin1.csv", "1.0\xe9\r\n", "binary content"},
        {"other.json", valid_record("nmos-output"), "a record of nmos-output, not of va"},
        {"unequal.json", R"({"measurement": "va", "curves": [{"x": [1, 2], "y": [1]}]})",
         "curves[0] has x and y of unequal length (2 and 1 values)"},
        {"unequal.csv", "1.0,2.0\r\n1.0\r\n", "lines 1 and 2 (curve 1) hold 2 x and 1 y values"},
        {"odd.csv", "1.0\r\n1.0\r\n1.0\r\n", "odd number of rows (3)"},
        {"word.csv", "1.0,abc\r\n1.0,2.0\r\n", "line 1, value 2: 'abc' is not a number"},
        {"blank.csv", "1.0,,2.0\r\n1.0,2.0,3.0\r\n", "line 1, value 2: '' is not a number"},
        {"string.json", R"({"measurement": "va", "curves": [{"x": ["1"], "y": [1]}]})",
         "curves[0].x[0] is not a number"},
        {"array.json", R"({"measurement": "va", "curves": [{"x": "1", "y": [1]}]})",
         "curves[0].x is not an array"},
        {"nocurves.json", R"({"measurement": "va"})", "has no \"curves\""},
        {"index.json",
         R"({"measurement": "va", "curves": [], "parameters": [{"curve": 0, "name": "vf_1mA"}]})",
         "parameters[0].curve is not the index of one of the 0 curves"},
        {"list.json", "{", "truncated"},
        {"readings.json", readings_record(R"({"channels": [0, 1], "dac0": [1, 2], "codes": [5, 6, 7]})"),
         "curves[0].readings does not hold 2 points' readings (2 a point, 2 set-points, 3 codes)"},
        {"channel.json", readings_record(R"({"channels": [0, 4], "dac0": [1, 2], "codes": [5, 6, 7, 8]})"),
         "curves[0].readings.channels[1] is not a whole number from 0 to 3"},
        {"code.json", readings_record(R"({"channels": [0], "dac0": [1, 2], "codes": [5, -1]})"),
         "curves[0].readings.codes[1] is not a whole number from 0 to 65535"},
        {"setpoint.json", readings_record(R"({"channels": [0], "dac0": [1, 3301], "codes": [5, 6]})"),
         "curves[0].readings.dac0[1] is not a whole number from 0 to 3300"},
        {"held.json",
         readings_record(R"({"channels": [0], "dac0": [1, 2], "codes": [5, 6], "held": [[2, 1, 0]]})"),
         "curves[0].readings.held[0] is not a channel and its code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.content);
        try {
            record::load_curves(path, "va");
            ADD_FAILURE() << "accepted";
        } catch (const record::ReadError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// A record of `count` curves with no points, `extra` members before them.
std::string empty_curves(std::size_t count, const std::string& extra = "") {
    std::string text = R"({"measurement": "va", )" + extra + R"("curves": [)";
    for (std::size_t i = 0; i < count; ++i) {
        text += i ? R"(,{"x":[],"y":[]})" : R"({"x":[],"y":[]})";
    }
    return text + "]}\n";
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Files made to hurt, and the common variants of good ones. Each is read in time linear in its
// size and within its memory bounds (files/budget.h; the figures are in the reading benchmark),
// and read or refused as its row says: `curves` read, or refused with `message`.
TEST_F(BadFiles, HostileFilesAndCommonVariantsAreReadOrRefusedAsTheirRowSays) {
    const std::string good = "1.0,2.0\r\n3.0,4.0\r\n";
    const std::string nested = std::string(100, '[') + std::string(100, ']');
    const struct {
        const char* name;
        std::string content;
        std::size_t curves;  // when read
        const char* message; // when refused
    } cases[] = {
        // 64 MiB of line breaks: 33 million empty curves, counted and refused before one is made.
        {"newlines.csv", std::string(64u << 20, '\n'), 0, "holds 33554432 curves; at most 100000 are read"},
        {"most-curves.csv", repeated("\r\n", 200'000), 100'000, nullptr},
        {"one-too-many.csv", repeated("\r\n", 200'002), 0, "holds 100001 curves; at most 100000 are read"},
        {"most-curves.json", empty_curves(100'000), 100'000, nullptr},
        {"one-too-many.json", empty_curves(100'001), 0, "holds 100001 curves; at most 100000 are read"},
        // Spreadsheets write a byte-order mark; older ones end lines with CR alone.
        {"bom.csv", "\xef\xbb\xbf" + good, 1, nullptr},
        {"bom.json", "\xef\xbb\xbf" + valid_record("va"), 1, nullptr},
        {"cr-only.csv", "1.0,2.0\r3.0,4.0\r", 1, nullptr},
        {"cr-only-cut.csv", "1.0,2.0\r3.0,4.0", 0,
         "line 2 has no line break at its end (the file is truncated)"},
        {"array.json", "[1, 2]\n", 0, "not a record: the document is an array, not an object"},
        {"deep.json", R"({"measurement": "va", "curves": [], "x": )" + nested + "}", 0,
         "nested more than 64 deep"},
        // Half a million empty parameters would take 160 bytes each for the file's 3.
        {"parameters.json", empty_curves(1, R"("parameters": [)" + repeated("{},", 600'000) + "{}], "), 0,
         "holds too much to read"},
        // What the reader does not know costs nothing: passed over, not kept.
        {"unknown.json", empty_curves(1, R"("junk": [)" + repeated("[],", 1'000'000) + "[]], "), 1, nullptr},
        {"range.json", R"({"measurement": "va", "curves": [{"x": [1e400], "y": [1]}]})", 0,
         "curves[0].x[0] is a number beyond the range of a double"},
        // Too small for a double is read as the nearest one, zero.
        {"tiny.json", R"({"measurement": "va", "curves": [{"x": [1e-400], "y": [-1e-400]}]})", 1, nullptr},
        {"raw-tab.json", "{\"measurement\": \"va\t\", \"curves\": []}", 0,
         "a control character inside a string"},
        {"escaped-name.json", R"({"\u006deasurement": "va", "curves": [{"x": [], "y": []}]})", 1, nullptr},
        {"duplicate.json",
         R"({"measurement": "nmos-output", "measurement": "va", "curves": [{"x": [], "y": []}]})", 1,
         nullptr},
        {"cut-string.json", R"({"measurement": "va)", 0,
         "a string is not closed at byte 19 (the file is truncated)"},
        {"trailing.json", valid_record("va") + "{}", 0, "something follows the document"},
        {"bad-escape.json", R"({"measurement": "v\a", "curves": []})", 0, "an unknown escape in a string"},
        {"odd-number.json", R"({"measurement": "va", "curves": [{"x": [01], "y": [1]}]})", 0,
         "',' or ']' was expected, not '1'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.content);
        try {
            const record::Record r = record::load_curves(path, "va");
            EXPECT_EQ(c.message, nullptr) << "accepted";
            EXPECT_EQ(r.curves.size(), c.curves);
        } catch (const record::ReadError& error) {
            ASSERT_NE(c.message, nullptr) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// Strings come back as they were written, whatever escapes wrote them; control characters stay
// data here (the front ends show them escaped).
TEST_F(BadFiles, EscapesInStringsAreUndone) {
    const record::Record r = record::load_curves(
        file(
            "escapes.json",
            R"({"measurement": "va", "curves": [{"label": "\u001b[2J\u0000 \ud83d\ude00 \ud800 \"\\\/\t", "x": [], "y": []}]})"),
        "va");
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(r.curves[0].label, std::string("\x1b[2J\0 \xf0\x9f\x98\x80 \xef\xbf\xbd \"\\/\t", 19));
}

// Counted before they are read: every curve's values sit in a vector of their own size, no
// slack from growing, so a file costs what its numbers need.
TEST_F(BadFiles, ValuesAreReadIntoVectorsOfTheirExactSize) {
    record::Record written;
    written.measurement = "va";
    std::vector<std::vector<double>> X, Y;
    for (std::size_t n : {0u, 1u, 1000u, 100'001u}) {
        measure::Curve c;
        for (std::size_t i = 0; i < n; ++i) {
            c.x.push_back(static_cast<double>(i) / 8);
            c.y.push_back(static_cast<double>(i) / 16);
        }
        X.push_back(c.x);
        Y.push_back(c.y);
        written.curves.push_back({"", std::move(c), "mV", "mA"});
    }
    for (const std::string& path :
         {file("exact.json", record::write_record(written)), file("exact.csv", files::csv_text(X, Y))}) {
        SCOPED_TRACE(path);
        const record::Record r = record::load_curves(path, "va");
        ASSERT_EQ(r.curves.size(), 4u);
        for (const record::LabelledCurve& c : r.curves) {
            EXPECT_EQ(c.curve.x.capacity(), c.curve.x.size());
            EXPECT_EQ(c.curve.y.capacity(), c.curve.y.size());
        }
        EXPECT_EQ(r.curves[3].curve.y.back(), 100'000.0 / 16);
    }
}

TEST_F(BadFiles, AHundredMegabyteFileIsRefusedBeforeItIsRead) {
    const std::string path = file("huge.csv", "");
    fs::resize_file(path, 100'000'000); // sparse: nothing to read would be quick either way
    EXPECT_THROW(
        {
            try {
                record::load_curves(path);
            } catch (const record::ReadError& error) {
                EXPECT_STREQ(error.what(), (path + ": too large (96 MiB; at most 64 MiB are read)").c_str());
                throw;
            }
        },
        record::ReadError);
}

TEST_F(BadFiles, ADirectoryOrAMissingFileIsNamed) {
    EXPECT_THROW(record::load_curves(dir_.string()), record::ReadError);
    try {
        record::load_curves((dir_ / "missing.csv").string());
        ADD_FAILURE() << "accepted";
    } catch (const record::ReadError& error) {
        EXPECT_NE(std::string(error.what()).find("missing.csv: No such file"), std::string::npos)
            << error.what();
    }
}

TEST_F(BadFiles, AGoodCsvIsLabelledByItsFileAndCarriesTheMeasurementsUnits) {
    const record::Record r = record::load_curves(file("diode.csv", "1.0,2.0\r\n0.5,0.25\r\n"), "va");
    ASSERT_EQ(r.curves.size(), 1u);
    EXPECT_EQ(r.curves[0].label, "diode.csv 1");
    EXPECT_EQ(r.curves[0].x_unit, "mV");
    EXPECT_EQ(r.curves[0].y_unit, "mA");
}

} // namespace
