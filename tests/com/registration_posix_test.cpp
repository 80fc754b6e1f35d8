// Self-registration where there is no Windows registry: DllRegisterServer
// writes the per-user registration file, and the server is found through it.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "com/class_registration.h"
#include "com/module_exports.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ExecutablePath() {
  char resolved[PATH_MAX];
  return realpath("/proc/self/exe", resolved) != nullptr ? resolved : "";
}

const std::string kClassKey = std::string("CLSID\\") + kMBusClassIdText;

class RegistrationFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kv-registration-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path configHome() const { return root_ / "config"; }
  fs::path FileUnder(const fs::path& configHome) const {
    return configHome / "kestrovalde" / "com-classes";
  }

  fs::path root_;
};

TEST_F(RegistrationFile, RecordsClassProgIdAndServerPath) {
  ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
  ASSERT_EQ(DllRegisterServer(), S_OK);

  const std::string server = ExecutablePath();
  ASSERT_FALSE(server.empty());
  const std::string expected = kClassKey + "=Kestrovalde.MBus\n" +
                               kClassKey + "\\InprocServer32=" + server + "\n" +
                               kClassKey + "\\InprocServer32:ThreadingModel=Apartment\n" +
                               kClassKey + "\\ProgID=Kestrovalde.MBus\n" +
                               "Kestrovalde.MBus=Kestrovalde.MBus\n" +
                               "Kestrovalde.MBus\\CLSID=" + kMBusClassIdText + "\n";
  EXPECT_EQ(ReadFile(FileUnder(configHome())), expected);
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), server);
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.Other"), "");
}

TEST_F(RegistrationFile, ReRegistrationReplacesOwnValuesAndKeepsOthers) {
  ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
  fs::create_directories(FileUnder(configHome()).parent_path());
  {
    std::ofstream old(FileUnder(configHome()));
    old << "# installed by hand\n"
        << kClassKey << "\\InprocServer32=/old/place/libkestrovalde.so\n"
        << "Other.Class\\CLSID={00000000-0000-0000-0000-000000000001}\n";
  }
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllRegisterServer(), S_OK);

  const std::string text = ReadFile(FileUnder(configHome()));
  EXPECT_EQ(text.rfind("# installed by hand\n", 0), 0u) << text;
  EXPECT_NE(text.find("Other.Class\\CLSID={00000000-0000-0000-0000-000000000001}\n"),
            std::string::npos);
  EXPECT_EQ(text.find("/old/place"), std::string::npos) << text;
  // Registered twice, each value is there once.
  const std::string line = kClassKey + "\\ProgID=Kestrovalde.MBus\n";
  EXPECT_EQ(text.find(line), text.rfind(line));
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), ExecutablePath());
}

TEST_F(RegistrationFile, RelativeConfigHomeFallsBackToHome) {
  ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  ScopedEnv home("HOME", root_.c_str());
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_TRUE(fs::exists(FileUnder(root_ / ".config")));
  EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), ExecutablePath());
}

TEST_F(RegistrationFile, FailureIsReportedAsSelfRegistrationError) {
  // A regular file where the folder would go: the file cannot be written.
  fs::create_directories(configHome());
  { std::ofstream blocker(configHome() / "kestrovalde"); }
  {
    ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
    EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
    EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), "");
  }
  {
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  }
}

TEST_F(RegistrationFile, TextsThatWouldBreakTheLineFormatAreRefused) {
  ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
  ClassRegistration registration{kMBusClassIdText, kMBusProgId, kMBusTypeName,
                                 "/path/with\nline break.so", "Apartment"};
  EXPECT_EQ(WriteClassRegistration(registration), SELFREG_E_CLASS);
  registration.serverPath = "/fine.so";
  registration.progId = "Prog=Id";
  EXPECT_EQ(WriteClassRegistration(registration), SELFREG_E_CLASS);
  EXPECT_FALSE(fs::exists(FileUnder(configHome())));
}

}  // namespace
}  // namespace kv
