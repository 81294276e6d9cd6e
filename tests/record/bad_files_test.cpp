// Files a user hands us that are not what they should be: each is refused whole, with a message
// that names the file and says what is wrong.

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
