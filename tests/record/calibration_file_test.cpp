// The calibration file: what it keeps, how strictly it is read, where a board's own file lives,
// and how a calibration that was applied is kept in a curve's settings.

#include "communication/operations.h"
#include "record/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

namespace {

using measure::CalibrationStep;

// A board whose A0 reads 4 + 1.02 x and A1 -3 + 0.985 x (x the ideal code), with a 100 ohm sense
// resistor: each step's readings as its VA sweep gives them, rounded to whole codes.
constexpr double SENSE = 100.0;

int code(double offset, double gain, double ideal) {
    return std::max(0, static_cast<int>(std::lround(offset + gain * ideal)));
}

measure::Readings sweep(CalibrationStep step, double ohms = 1000) {
    measure::Readings r;
    r.channels = {0, 1};
    for (int mv = measure::CALIBRATION_START_MV; mv <= measure::CALIBRATION_STOP_MV; mv += 10) {
        const double d = communication::dac_code(mv);
        double v0 = d, v1 = 0;
        if (step == CalibrationStep::shorted) {
            v0 = v1 = d * 0.9; // the source's own resistance drops a little
        } else if (step == CalibrationStep::resistor) {
            v1 = d * SENSE / (ohms + SENSE);
        }
        r.set_points.push_back(mv);
        r.codes.push_back(code(4, 1.02, v0));
        r.codes.push_back(code(-3, 0.985, v1));
    }
    return r;
}

record::CalibrationStepRecord step_record(CalibrationStep step, double tolerance = 1.0) {
    record::CalibrationStepRecord s{step, sweep(step), "2026-12-18T09:00:00Z"};
    if (step == CalibrationStep::resistor) {
        s.ohms = 1000;
        s.tolerance_percent = tolerance;
    }
    return s;
}

record::CalibrationFile complete_file() {
    record::CalibrationFile file{{"/dev/serial/by-id/usb-FTDI_A10K3ZP", "/dev/ttyUSB0", "", "A10K3ZP"}};
    for (const CalibrationStep step : measure::CALIBRATION_STEPS) {
        record::add_step(file, step_record(step));
    }
    return file;
}

TEST(CalibrationFile, WrittenAndReadBackItKeepsEveryStepsReadingsAndTheBoard) {
    const record::CalibrationFile file = complete_file();
    const std::string text = record::write_calibration(file);
    EXPECT_NE(text.find("\"format\": \"vantrel-calibration\", \"format_version\": 1"), std::string::npos);
    EXPECT_NE(text.find("\"sense_ohms\": {\"value\": "), std::string::npos) << text.substr(text.size() - 600);
    const record::CalibrationFile back = record::read_calibration(text);
    EXPECT_EQ(back.board.key, file.board.key);
    EXPECT_EQ(back.board.serial_number, "A10K3ZP");
    EXPECT_EQ(back.date, file.date);
    ASSERT_EQ(back.steps.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.steps[i].step, file.steps[i].step);
        EXPECT_EQ(back.steps[i].readings, file.steps[i].readings);
    }
    EXPECT_EQ(back.steps[2].ohms, 1000);
    EXPECT_EQ(record::write_calibration(back), text);
}

TEST(CalibrationFile, TheStepsSoFarWorkOutWhatTheyCan) {
    record::CalibrationFile file{{"sim:diode"}};
    EXPECT_FALSE(record::work_out(file).calibration);
    EXPECT_EQ(record::missing_steps(file).size(), 3U);

    // A second reading of the same step takes the first one's place.
    record::add_step(file, step_record(CalibrationStep::open));
    record::add_step(file, step_record(CalibrationStep::open));
    ASSERT_EQ(file.steps.size(), 1U);
    const record::WorkedOut open_only = record::work_out(file);
    ASSERT_TRUE(open_only.calibration);
    EXPECT_FALSE(open_only.a1);
    EXPECT_NEAR(open_only.calibration->adc[0].gain.value, 1.02, 0.001);
    EXPECT_FALSE(record::usable_calibration(file)) << "A1 is not known without the shorted socket";

    // Taken in another order, the steps are kept in the order they are measured.
    record::add_step(file, step_record(CalibrationStep::resistor));
    record::add_step(file, step_record(CalibrationStep::shorted));
    EXPECT_EQ(file.steps[1].step, CalibrationStep::shorted);
    EXPECT_TRUE(record::missing_steps(file).empty());
    const auto c = record::usable_calibration(file);
    ASSERT_TRUE(c && c->sense_ohms);
    EXPECT_NEAR(c->adc[1].gain.value, 0.985, 0.002);
    EXPECT_NEAR(c->adc[1].offset.value, -3, 0.6);
    EXPECT_NEAR(c->sense_ohms->value, SENSE, 0.5);
}

TEST(CalibrationFile, TheResistorsToleranceJoinsTheSenseResistancesUncertainty) {
    record::CalibrationFile exact = complete_file();
    exact.steps[2].tolerance_percent = 0;
    record::CalibrationFile loose = complete_file();
    loose.steps[2].tolerance_percent = 1;
    const double u_exact = record::usable_calibration(exact)->sense_ohms->uncertainty;
    const double u_loose = record::usable_calibration(loose)->sense_ohms->uncertainty;
    // 1 % of 100 ohm as the bound of an even spread: 0.577 ohm, added in quadrature.
    EXPECT_NEAR(u_loose, std::hypot(u_exact, 100.0 * 0.01 / std::sqrt(3.0)), 0.01);
    EXPECT_GT(u_loose, 0.5);
}

// A file that is not a whole calibration of this program is refused with one line saying why.
TEST(CalibrationFile, AHostileOrBrokenFileIsRefusedWithItsReason) {
    const std::string good = record::write_calibration(complete_file());
    const auto replaced = [&good](std::string_view from, std::string_view to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const std::string BARE =
        "{\"format\": \"vantrel-calibration\", \"format_version\": 1, \"board\": {\"key\": "
        "\"x\"}, \"date\": \"2026-12-18T09:00:00Z\", ";
    const struct {
        std::string name, text, says;
    } cases[] = {
        {"not JSON", "calibration", "not a valid calibration"},
        {"truncated", good.substr(0, good.size() / 2), "truncated"},
        {"an array", "[]", "not an object"},
        {"a record", replaced("vantrel-calibration", "vantrel-record"), "\"format\" is not"},
        {"newer", replaced("\"format_version\": 1", "\"format_version\": 2"), "newer version of Vantrel"},
        {"version not whole", replaced("\"format_version\": 1", "\"format_version\": 0.5"), "whole number"},
        {"no board", replaced("\"board\"", "\"bored\""), "has no \"board\""},
        {"bad date",
         replaced("\"date\": \"2026-12-18T09:00:00Z\",\n  \"steps\"",
                  "\"date\": \"yesterday\",\n  \"steps\""),
         "not a date"},
        {"unknown step", replaced("\"step\": \"short\"", "\"step\": \"fire\""),
         "is not open, short or resistor"},
        {"a step twice", replaced("\"step\": \"short\"", "\"step\": \"open\""), "a second open step"},
        {"a key twice", replaced("\"step\": \"short\"", "\"step\": \"short\", \"step\": \"short\""), "twice"},
        {"not a VA sweep", replaced("\"channels\": [0, 1]", "\"channels\": [1, 0]"), "no VA sweep"},
        {"code out of range", replaced("\"codes\": [", "\"codes\": [70000, "), "0 to 65535"},
        {"codes missing", replaced("\"codes\": [", "\"codes\": [1, "), "two readings for each"},
        {"negative code", replaced("\"codes\": [", "\"codes\": [-1, "), "0 to 65535"},
        {"set-point above full scale", replaced("\"dac0\": [300", "\"dac0\": [3301"), "0 to 3300"},
        {"no resistor", replaced("\"ohms\": 1000.0", "\"ohms\": 0"), "not above 0"},
        {"infinite resistor", replaced("\"ohms\": 1000.0", "\"ohms\": 1e400"), "not a finite number"},
        {"tolerance", replaced("\"tolerance_percent\": 1.0", "\"tolerance_percent\": 100"),
         "tolerance_percent"},
        {"steps not an array", BARE + "\"steps\": {}}", "\"steps\" is not an array"},
        {"constants not an object", BARE + "\"steps\": [], \"constants\": []}",
         "\"constants\" is not an object"},
        {"a step not an object", BARE + "\"steps\": [1]}", "steps[0] is not an object"},
        {"no steps at all", BARE + "\"steps\": []}", ""},
    };
    for (const auto& c : cases) {
        try {
            const record::CalibrationFile file = record::read_calibration(c.text);
            EXPECT_TRUE(c.says.empty() && file.steps.empty()) << c.name << ": read";
        } catch (const record::ReadError& error) {
            const std::string what = error.what();
            EXPECT_FALSE(c.says.empty()) << c.name << ": refused: " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << c.name << ": " << what;
        }
    }
}

TEST(CalibrationFile, StepsWhoseReadingsDoNotWorkOutAreNoCalibration) {
    // The resistor step with nothing in the socket; an open step whose set-points are all alike,
    // which no line can be fitted through (alone, and with the other steps).
    record::CalibrationFile empty_socket = complete_file();
    empty_socket.steps[2].readings = sweep(CalibrationStep::open);
    record::CalibrationFile alike{{"x"}, "2026-12-18T09:00:00Z", {step_record(CalibrationStep::open)}};
    for (int& mv : alike.steps[0].readings.set_points) {
        mv = 1000;
    }
    record::CalibrationFile alike_complete = complete_file();
    alike_complete.steps[0] = alike.steps[0];
    const struct {
        std::string name;
        record::CalibrationFile file;
        std::string says;
    } cases[] = {
        {"resistor step of an empty socket", empty_socket, "resistor step"},
        {"set-points alike", alike, "no finite offset and gain"},
        {"set-points alike, every step", alike_complete, "step"},
    };
    for (const auto& c : cases) {
        try {
            record::read_calibration(record::write_calibration(c.file));
            ADD_FAILURE() << c.name << ": read";
        } catch (const record::ReadError& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(CalibrationFile, ABoardKeyBecomesOneFileNameInTheFolderAndNeverLeavesIt) {
    const struct {
        std::string key, name;
    } cases[] = {
        {"sim:diode", "sim_3adiode"},
        {"/dev/serial/by-id/usb-FTDI_FT232R-if00", "_2fdev_2fserial_2fby-id_2fusb-FTDI_5fFT232R-if00"},
        {"A10K3ZP", "A10K3ZP"},
        {"..", "_.."},
        {"", "_"},
        {"a\nb", "a_0ab"},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        EXPECT_EQ(record::file_safe(c.key), c.name) << c.key;
        names.insert(record::file_safe(c.key));
    }
    EXPECT_EQ(names.size(), std::size(cases));
    EXPECT_NE(record::file_safe("a_b"), record::file_safe("a/b"));
}

// Sets an environment variable for the test's span.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CalibrationFile, TheBoardsOwnFileLivesInTheUsersDataFolder) {
    {
        const ScopedEnv data("XDG_DATA_HOME", "/data");
        EXPECT_EQ(record::default_calibration_path("sim:diode"),
                  "/data/vantrel/calibrations/sim_3adiode.json");
    }
    const ScopedEnv home("HOME", "/home/u");
    for (const char* data : {static_cast<const char*>(nullptr), "", "relative/path"}) {
        const ScopedEnv unset("XDG_DATA_HOME", data);
        EXPECT_EQ(record::calibrations_folder(), "/home/u/.local/share/vantrel/calibrations")
            << (data ? data : "unset");
    }
}

TEST(CalibrationFile, TheCalibrationAppliedIsKeptInTheCurvesSettings) {
    const measure::Calibration c = *record::usable_calibration(complete_file());
    record::Settings settings{{"resistor", 100.0}};
    record::put_calibration(settings, {"/x/cal.json", "2026-12-18T09:00:00Z", c});
    const auto back = record::calibration_in(settings);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "/x/cal.json");
    EXPECT_EQ(back->date, "2026-12-18T09:00:00Z");
    EXPECT_EQ(back->constants.adc[1].gain.value, c.adc[1].gain.value);
    EXPECT_EQ(back->constants.adc[0].offset.uncertainty, c.adc[0].offset.uncertainty);
    ASSERT_TRUE(back->constants.sense_ohms);
    EXPECT_EQ(back->constants.sense_ohms->value, c.sense_ohms->value);

    // Settings that say a calibration but cannot carry one say none.
    record::Settings broken = settings;
    broken["calibration-a1-gain"] = 0.0;
    EXPECT_FALSE(record::calibration_in(broken));
    broken = settings;
    broken.erase("calibration-a0-offset-uncertainty");
    EXPECT_FALSE(record::calibration_in(broken));

    record::drop_calibration(settings);
    EXPECT_EQ(settings, (record::Settings{{"resistor", 100.0}}));
}

TEST(CalibrationFile, DaysBetweenDates) {
    EXPECT_EQ(record::days_between("2026-06-18T10:00:00Z", "2026-12-18T09:00:00Z"), 182);
    EXPECT_EQ(record::days_between("2026-12-18T09:00:00Z", "2026-12-18T09:00:00Z"), 0);
    EXPECT_FALSE(record::days_between("", "2026-12-18T09:00:00Z"));
    EXPECT_FALSE(record::days_between("2026-13-18T09:00:00Z", "2026-12-18T09:00:00Z"));
}

} // namespace
