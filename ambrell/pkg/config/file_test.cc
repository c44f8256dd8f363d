// The configuration file is never damaged: content that does not load is
// left byte for byte, special files and read-only files are not replaced,
// links stay links, and a writer killed at any moment leaves the old or the
// new file and no temporary behind.
#include "ambrell/pkg/config/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "ambrell/pkg/config/storage.h"
#include "platform/core/file.h"
#include "platform/testutil/fixture.h"
#include "platform/testutil/paths.h"
#include "platform/value/record.h"

namespace ambrell::config {
namespace {

namespace fs = std::filesystem;

struct Server {
  std::string identifier;
};
struct Credential {
  std::string token;
};
struct Settings {
  Storage store;
  std::string server;
  Credential credential;
};

const value::RecordType& DescribeRecord(const Credential*) {
  static const value::RecordType type = value::RecordBuilder<Credential>("config.Credential")
                                            .Field("Token", &Credential::token, R"(json:"token,omitempty")")
                                            .Build();
  return type;
}
const value::RecordType& DescribeRecord(const Settings*) {
  static const value::RecordType type = value::RecordBuilder<Settings>("config.Settings")
                                            .Field("Server", &Settings::server, R"(json:"server,omitempty")")
                                            .Field("Credential", &Settings::credential, R"(json:"credential")")
                                            .Build();
  return type;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteBytes(const std::string& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string FaultInput(const std::string& name) { return platform::testutil::FixtureText("", "fault-inputs/" + name); }

// Entries of dir other than the given names.
std::vector<std::string> Others(const std::string& dir, std::initializer_list<std::string> names) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename();
    if (std::find(names.begin(), names.end(), n) == names.end()) out.push_back(n);
  }
  return out;
}

class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ambrell-file-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(std::string_view rel) const { return dir_ + "/" + std::string(rel); }

  // One command's life: load, change the credential, save.
  static core::Status Run(const std::string& path, std::string_view token, Settings* out = nullptr) {
    Settings s;
    s.store.ConfigFile = path;
    core::Status load = s.store.OpenInto("veltrane", s);
    if (!load) {
      s.credential.token = std::string(token);
      if (auto st = s.store.EncodeSection("credential", value::ToValue(s.credential)); st) return st;
    }
    core::Status saved = s.store.Close();
    if (out) *out = std::move(s);
    return load ? load : saved;
  }

  std::string dir_;
};

TEST_F(ConfigFileTest, ContentTheDocumentCannotHoldIsRefusedAndLeftAsItIs) {
  struct Case {
    std::string name, bytes, error;
  } cases[] = {
      {"latin1", FaultInput("config-latin1-comment-wiped.yaml"), "yaml: line 1: invalid trailing UTF-8 octet"},
      {"nul", FaultInput("config-nul-truncated.yaml"), "yaml: line 2: control characters are not allowed"},
      {"utf16",
       std::string("\xFF\xFE"
                   "s\0:\0 \0x\0\n\0",
                   12),
       "yaml: UTF-16 text is not supported, only UTF-8"},
      {"two-documents", "server: a\n---\nserver: b\n", "holds more than one YAML document"},
      {"syntax", "server: [a\n", "yaml: line 1: did not find expected ',' or ']'"},
      // Type errors load the file but not the record.
      {"type", "server: [a, b]\ncredential:\n  token: t\n", "yaml: "},
  };
  for (const auto& c : cases) {
    const std::string path = Path(c.name);
    WriteBytes(path, c.bytes);
    ::chmod(path.c_str(), 0600);
    Settings s;
    s.store.ConfigFile = path;
    core::Status load = s.store.OpenInto("veltrane", s);
    ASSERT_TRUE(load) << c.name;
    EXPECT_NE(load.Message().find(c.error), std::string::npos) << c.name << ": " << load.Message();
    // The command may go on (help, version), but the file is not written.
    (void)s.store.EncodeSection("credential", value::ToValue(Credential{"new"}));
    core::Status saved = s.store.Close();
    ASSERT_TRUE(saved) << c.name;
    const auto* not_saved = core::As<NotSavedError>(saved);
    ASSERT_NE(not_saved, nullptr) << c.name << ": " << saved.Message();
    EXPECT_FALSE(s.store.IsOpen());
    EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
  }
}

TEST_F(ConfigFileTest, AnEmptyBlockScalarSurvivesEveryRewrite) {
  const std::string path = Path("config");
  WriteBytes(path, FaultInput("config-empty-block-scalar-corrupts.yaml"));
  for (int run = 0; run < 3; run++) {
    Settings s;
    ASSERT_FALSE(Run(path, "secret-token", &s)) << "run " << run << "\n" << ReadBytes(path);
    EXPECT_EQ(s.credential.token, "secret-token");
  }
  EXPECT_EQ(ReadBytes(path),
            "server: https://api.veltrane.example/\nnotes: \"\"\ncredential:\n  token: secret-token\n");
}

TEST_F(ConfigFileTest, AFolderFailsWhenLoaded) {
  fs::create_directory(Path("config"));
  Settings s;
  s.store.ConfigFile = Path("config");
  core::Status load = s.store.OpenInto("veltrane", s);
  ASSERT_TRUE(load);
  EXPECT_EQ(load.Message(), "read " + Path("config") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(Path("config")));
}

TEST_F(ConfigFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  fs::create_directory(Path("real"));
  WriteBytes(Path("real/config"), "server: s\n");
  // A relative link, reached through a second link.
  fs::create_symlink("real/config", Path("link1"));
  fs::create_symlink(Path("link1"), Path("config"));
  ASSERT_FALSE(Run(Path("config"), "t"));
  EXPECT_TRUE(fs::is_symlink(Path("config")));
  EXPECT_TRUE(fs::is_symlink(Path("link1")));
  EXPECT_EQ(ReadBytes(Path("real/config")), "server: s\ncredential:\n  token: t\n");
  EXPECT_TRUE(Others(Path("real"), {"config"}).empty());
  EXPECT_TRUE(Others(dir_, {"real", "link1", "config"}).empty());
  // A link whose target does not exist yet gets its target created.
  fs::create_symlink("real/new", Path("dangling"));
  ASSERT_FALSE(Run(Path("dangling"), "u"));
  EXPECT_TRUE(fs::is_symlink(Path("dangling")));
  EXPECT_EQ(ReadBytes(Path("real/new")), "credential:\n  token: u\n");
}

TEST_F(ConfigFileTest, SpecialFilesAreReadButNeverReplaced) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // A pipe with no writer reads as empty and does not block.
  ASSERT_FALSE(Run(Path("fifo"), "t"));
  struct stat st {};
  ASSERT_EQ(::lstat(Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  if (::geteuid() == 0) {
    // A null device of our own, so that a fault replaces nothing of the
    // system's.
    ASSERT_EQ(::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_FALSE(Run(Path("null"), "t"));
    ASSERT_EQ(::lstat(Path("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  EXPECT_TRUE(Others(dir_, {"fifo", "null"}).empty());
  // The atomic write itself refuses them too.
  core::Status st2 = core::WriteFileAtomic(Path("fifo"), "x");
  ASSERT_TRUE(st2);
  EXPECT_EQ(st2.Message(), "write " + Path("fifo") + ": not a regular file, left as it is");
}

TEST_F(ConfigFileTest, AReadOnlyFileIsNeverMadeWritable) {
  const std::string path = Path("config");
  WriteBytes(path, "server: s\n");
  ::chmod(path.c_str(), 0400);
  core::Status st = Run(path, "t");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0400u);
  if (::geteuid() == 0) {
    // Root may write any file, as a write in place would; the mode stays.
    EXPECT_FALSE(st) << st.Message();
  } else {
    ASSERT_TRUE(st);
    EXPECT_EQ(st.Message(), "open " + path + ": Permission denied");
    EXPECT_EQ(ReadBytes(path), "server: s\n");
  }
  // A wider mode is narrowed to the owner's: the file holds credentials.
  WriteBytes(Path("open"), "server: s\n");
  ::chmod(Path("open").c_str(), 0664);
  ASSERT_FALSE(Run(Path("open"), "t"));
  ASSERT_EQ(::stat(Path("open").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A run that changes nothing leaves a private file alone; any difference
// in the text, the file or its mode still gets the file written.
// A file that holds no configuration (empty, comments only, a lone "---")
// is left as it is while there is nothing to write, and keeps its comments
// above what is written later; it never becomes "{}" or "null".
TEST_F(ConfigFileTest, AFileWithoutAConfigurationKeepsItsComments) {
  struct Case {
    std::string text;
    std::string comments;  // what stays above the written sections
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"\n\n", ""},
      {"# my settings\n# keep me\n", "# my settings\n# keep me"},
      {"  # indented\n\n\n# apart", "# indented\n\n# apart"},
      {"---\n", ""},
      {"--- # on the marker\n# below\n", "# on the marker\n# below"},
      {"---\n...\n", ""},
  };
  const std::string path = Path("config");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    WriteBytes(path, c.text);
    ::chmod(path.c_str(), 0644);
    {
      Settings s;
      s.store.ConfigFile = path;
      ASSERT_FALSE(s.store.OpenInto("veltrane", s));
      ASSERT_FALSE(s.store.EncodeSection("credential", std::nullopt));
      ASSERT_FALSE(s.store.Close());
    }
    EXPECT_EQ(ReadBytes(path), c.text);

    ASSERT_FALSE(Run(path, "t"));
    const std::string written = "credential:\n  token: t\n";
    const std::string want = c.comments.empty() ? written : c.comments + "\n\n" + written;
    EXPECT_EQ(ReadBytes(path), want);
    // Read again, the comments stay with the next rewrite.
    ASSERT_FALSE(Run(path, "u"));
    EXPECT_EQ(ReadBytes(path),
              c.comments.empty() ? "credential:\n  token: u\n" : c.comments + "\n\ncredential:\n  token: u\n");
  }
}

TEST_F(ConfigFileTest, AnUnchangedPrivateFileIsNotRewritten) {
  const std::string path = Path("config");
  auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_ino;
  };
  const std::string same = "server: s\ncredential:\n  token: t\n";
  struct Case {
    std::string name;
    std::string text;  // the file as found
    mode_t mode;
    bool rewritten;
  };
  const std::vector<Case> cases = {
      {"unchanged", same, 0600, false},
      {"another token", "server: s\ncredential:\n  token: old\n", 0600, true},
      {"written differently", "server: s\ncredential: {token: t}\n", 0600, true},
      {"readable by others", same, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path);
    WriteBytes(path, c.text);
    ::chmod(path.c_str(), c.mode);
    ino_t before = inode();
    ASSERT_FALSE(Run(path, "t"));
    EXPECT_EQ(inode() != before, c.rewritten);
    EXPECT_EQ(ReadBytes(path), same);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
  }
  // Replaced by someone else between the read and the write: the program's
  // text is written, as it always was.
  {
    File f = *File::Open(path, "veltrane");
    fs::remove(path);
    WriteBytes(path, "server: other\n");
    ::chmod(path.c_str(), 0600);
    ASSERT_FALSE(f.Sync());
    EXPECT_EQ(ReadBytes(path), same);
  }
}

TEST_F(ConfigFileTest, TemporariesOfKilledWritersAreRemovedButLiveOnesKept) {
  const std::string path = Path("config");
  WriteBytes(Path(".config.tmp-AAAAAA"), "half a fi");
  WriteBytes(Path(".config.tmp-BBBBBB"), "being written");
  WriteBytes(Path(".other.tmp-CCCCCC"), "not ours");
  // A writer still at work holds its temporary locked.
  int live = ::open(Path(".config.tmp-BBBBBB").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);
  ASSERT_FALSE(Run(path, "t"));
  ::close(live);
  auto left = Others(dir_, {"config"});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".config.tmp-BBBBBB", ".other.tmp-CCCCCC"}));
}

TEST_F(ConfigFileTest, ADocumentNestedTooDeeplyIsRefused) {
  std::string text = "a:";
  for (int i = 0; i < 1100; i++) text += "\n" + std::string(size_t(i + 1), ' ') + "a:";
  text += " 1\n";
  WriteBytes(Path("config"), text);
  core::Status st = Run(Path("config"), "t");
  ASSERT_TRUE(st);
  EXPECT_EQ(st.Message(), "config: " + Path("config") + " is nested more than 1000 levels deep");
  EXPECT_EQ(ReadBytes(Path("config")), text);
}

// Writers killed at random moments: the file always holds one whole
// version, and the next successful write leaves no temporary behind.
TEST_F(ConfigFileTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
  const std::string path = Path("config");
  const std::string long_token(4000, 'x');
  ASSERT_FALSE(Run(path, long_token));
  std::mt19937 rng(27);
  const int kRuns = 300;
  for (int i = 0; i < kRuns; i++) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0;; n++) (void)Run(path, n % 2 ? long_token : "short");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Settings s;
    s.store.ConfigFile = path;
    ASSERT_FALSE(s.store.OpenInto("veltrane", s)) << "run " << i;
    ASSERT_TRUE(s.credential.token == long_token || s.credential.token == "short") << "run " << i;
  }
  ASSERT_FALSE(Run(path, "final"));
  EXPECT_TRUE(Others(dir_, {"config"}).empty());
  EXPECT_EQ(ReadBytes(path), "credential:\n  token: final\n");
}

}  // namespace
}  // namespace ambrell::config
