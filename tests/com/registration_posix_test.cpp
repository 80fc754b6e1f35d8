// Self-registration where there is no Windows registry: DllRegisterServer
// writes the per-user registration file, and the server is found through it.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
  fs::path File() const { return FileUnder(configHome()); }
  fs::path Folder() const { return File().parent_path(); }

  fs::path root_;
};

const std::string kOtherEntries =
    "# installed by hand\n"
    "Other.Class\\CLSID={00000000-0000-0000-0000-000000000001}\n"
    "CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32=/opt/other/libother.so\n";

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// What stands at `path`, in enough detail that any change to it shows: a file
// replaced by another (a new inode) differs even with the same content.
std::string Describe(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (status.type() == fs::file_type::not_found) return "nothing";
  if (status.type() == fs::file_type::symlink) return "link to " + fs::read_symlink(path).string();
  struct stat info{};
  lstat(path.c_str(), &info);
  std::ostringstream text;
  text << "inode " << info.st_ino << ", mode " << std::oct << info.st_mode << std::dec
       << ", owner " << info.st_uid << ": ";
  if (status.type() == fs::file_type::directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.insert(entry.path().filename());
    for (const std::string& name : names) text << name << " ";
  } else {
    text << ReadFile(path);
  }
  return text.str();
}

std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Who calls DllRegisterServer. The registration runs in a process of its own,
// so that it can be someone else than the test, or run under a limit.
enum class Registrant {
  kTestUser,
  kUnprivileged,   // a user who owns the folder but not the file
  kFileSizeLimit,  // writes past 64 bytes fail (EFBIG), for root too
};

constexpr HRESULT kChildSetUpFailed = static_cast<HRESULT>(0x7EEE0001);

uid_t UnprivilegedUid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_uid : 65534;
}

gid_t UnprivilegedGid() {
  const passwd* nobody = getpwnam("nobody");
  return nobody != nullptr ? nobody->pw_gid : 65534;
}

// DllRegisterServer's result in a forked process set up as `by` says, or
// kChildSetUpFailed.
HRESULT RegisterInChild(Registrant by) {
  int result[2];
  if (pipe2(result, O_CLOEXEC) != 0) return kChildSetUpFailed;
  const pid_t child = fork();
  if (child < 0) return kChildSetUpFailed;
  if (child == 0) {
    close(result[0]);
    bool ready = true;
    if (by == Registrant::kUnprivileged && geteuid() == 0) {
      const gid_t gid = UnprivilegedGid();
      const uid_t uid = UnprivilegedUid();
      ready = setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
              setresuid(uid, uid, uid) == 0;
    }
    if (by == Registrant::kFileSizeLimit) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{64, 64};
      ready = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    const HRESULT hr = ready ? DllRegisterServer() : kChildSetUpFailed;
    const bool sent = write(result[1], &hr, sizeof hr) == sizeof hr;
    _exit(sent ? 0 : 1);
  }
  close(result[1]);
  HRESULT hr = kChildSetUpFailed;
  pollfd p{result[0], POLLIN, 0};
  if (poll(&p, 1, 30000) != 1 || read(result[0], &hr, sizeof hr) != sizeof hr) {
    hr = kChildSetUpFailed;
    kill(child, SIGKILL);
  }
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return hr;
}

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

// What stands where the registration file goes, and what registering does
// with it. Tests run as root, who reads any file whatever its mode: a file
// that cannot be read is one of another user's that an unprivileged process
// registers beside, or a thing that not even root reads as a file.
struct ExistingFileCase {
  const char* name;
  void (*make)(const fs::path& file);
  Registrant by;
  HRESULT result;
};

const ExistingFileCase kExistingFileCases[] = {
    // First registration: there is nothing to keep.
    {"NoFileYet", [](const fs::path&) {}, Registrant::kTestUser, S_OK},
    {"FileWithOtherEntries",
     [](const fs::path& file) {
       WriteText(file, kOtherEntries);
       chmod(file.c_str(), 0444);  // the replacement keeps the mode
     },
     Registrant::kUnprivileged, S_OK},
    {"FileTheRegistrantMayNotRead",
     [](const fs::path& file) {
       WriteText(file, kOtherEntries);
       chmod(file.c_str(), 0);
     },
     Registrant::kUnprivileged, SELFREG_E_CLASS},
    {"DirectoryInItsPlace",
     [](const fs::path& file) {
       fs::create_directory(file);
       WriteText(file / "kept", "x");
     },
     Registrant::kTestUser, SELFREG_E_CLASS},
    // open() fails with ELOOP.
    {"LinkToItself", [](const fs::path& file) { fs::create_symlink(file.filename(), file); },
     Registrant::kTestUser, SELFREG_E_CLASS},
    // open() succeeds, read() fails: the registering process's own memory at
    // address 0 gives EIO.
    {"FileWhoseReadFails", [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); },
     Registrant::kTestUser, SELFREG_E_CLASS},
    // Read, but the new content cannot be written in full.
    {"NewContentCannotBeWritten", [](const fs::path& file) { WriteText(file, kOtherEntries); },
     Registrant::kFileSizeLimit, SELFREG_E_CLASS},
};

void PrintTo(const ExistingFileCase& c, std::ostream* os) { *os << c.name; }

class RegistrationOverExistingFile : public RegistrationFile,
                                     public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(RegistrationOverExistingFile, KeepsOtherEntriesOrFailsLeavingEverythingAsItWas) {
  const ExistingFileCase& c = GetParam();
  ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
  fs::create_directories(Folder());
  if (c.by == Registrant::kUnprivileged && geteuid() == 0) {
    // The unprivileged user may reach the folder and create files in it.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    ASSERT_EQ(0, chown(Folder().c_str(), UnprivilegedUid(), UnprivilegedGid()));
  }
  c.make(File());
  const std::string before = Describe(File());
  const std::set<std::string> namesBefore = NamesIn(Folder());
  std::error_code error;
  const fs::file_status statusBefore = fs::symlink_status(File(), error);

  ASSERT_EQ(RegisterInChild(c.by), c.result);

  if (c.result == S_OK) {
    const std::string text = ReadFile(File());
    if (fs::is_regular_file(statusBefore)) {
      EXPECT_NE(text.find(kOtherEntries), std::string::npos) << text;
      EXPECT_EQ(fs::status(File()).permissions(), statusBefore.permissions());
    }
    const std::string line = kClassKey + "\\ProgID=Kestrovalde.MBus\n";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    EXPECT_EQ(FindRegisteredServer("Kestrovalde.MBus"), ExecutablePath());
    EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{"com-classes"});
  } else {
    EXPECT_EQ(Describe(File()), before);
    EXPECT_EQ(NamesIn(Folder()), namesBefore) << "a temporary file was left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationOverExistingFile, ::testing::ValuesIn(kExistingFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Registrations running at the same time in several processes each write
// their own temporary file: none truncates, renames or removes another's.
TEST_F(RegistrationFile, ConcurrentRegistrationsInSeveralProcessesAllSucceed) {
  ScopedEnv config("XDG_CONFIG_HOME", configHome().c_str());
  fs::create_directories(Folder());
  WriteText(File(), kOtherEntries);
  constexpr int kProcesses = 6;
  constexpr int kRegistrations = 100;
  int start[2];
  ASSERT_EQ(0, pipe2(start, O_CLOEXEC));
  std::vector<pid_t> children;
  for (int n = 0; n < kProcesses; ++n) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      char c;
      while (read(start[0], &c, 1) < 0 && errno == EINTR) {
      }
      int failed = 0;
      for (int i = 0; i < kRegistrations; ++i) failed += DllRegisterServer() == S_OK ? 0 : 1;
      _exit(failed == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  close(start[0]);
  close(start[1]);  // all start at once
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a registration failed";
  }
  const std::string text = ReadFile(File());
  EXPECT_EQ(text.find(kOtherEntries), 0u) << text;
  const std::string line = kClassKey + "\\ProgID=Kestrovalde.MBus\n";
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line)) << text;
  EXPECT_EQ(NamesIn(Folder()), std::set<std::string>{"com-classes"});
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
