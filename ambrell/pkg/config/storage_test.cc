/*
 * Runs the configuration store against real files in a temporary directory that is made afresh for
 * each test. Records are loaded with OpenInto, sections are changed in memory, Sync or Close
 * writes the document, and the text on disk is compared exactly. The DescribeRecord overloads
 * supply the keys for loading and for encoding sections alike. A Status is true when it holds an
 * error, so ASSERT_FALSE asserts success.
 */
#include "ambrell/pkg/config/storage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ambrell::config {
namespace {

struct Server {
  std::string identifier;
  std::string api;
};
struct Credential {
  std::string token;
};
struct Config {
  Storage store;
  Server server;
  Credential credential;
};

const value::RecordType& DescribeRecord(const Server*) {
  static const value::RecordType type = value::RecordBuilder<Server>("config.Server")
                                            .Field("Identifier", &Server::identifier, R"(json:"identifier,omitempty")")
                                            .Field("API", &Server::api, R"(json:"api,omitempty")")
                                            .Build();
  return type;
}
const value::RecordType& DescribeRecord(const Credential*) {
  static const value::RecordType type = value::RecordBuilder<Credential>("config.Credential")
                                            .Field("Token", &Credential::token, R"(json:"token,omitempty")")
                                            .Build();
  return type;
}
// Loading binds the fields listed here, so store, which is not among them, is left alone by the
// document's keys.
const value::RecordType& DescribeRecord(const Config*) {
  static const value::RecordType type = value::RecordBuilder<Config>("config.Config")
                                            .Field("Server", &Config::server, R"(json:"server")")
                                            .Field("Credential", &Config::credential, R"(json:"credential")")
                                            .Build();
  return type;
}

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so the template must be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/ambrell-config-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(std::string_view rel) const { return dir_ + "/" + std::string(rel); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The unnamed stream is destroyed at the end of its statement, which closes the file before
  // chmod runs. The explicit chmod makes the mode exact, since the mode at creation depends on the
  // umask.
  static void WriteText(const std::string& path, std::string_view text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
  }
  static mode_t Mode(const std::string& path) {
    // Zeroed first, so that a failed stat yields mode 0 and not an indeterminate value.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string dir_;
};

TEST_F(StorageTest, MissingFileIsCreatedPrivateWithAnEmptyMapping) {
  Config cfg;
  // The slash makes this a path, not a name looked up in the user configuration directory. The
  // parent directory does not exist yet and has to be created too.
  cfg.store.ConfigFile = Path("veltrane/config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));
  EXPECT_TRUE(cfg.store.IsOpen());
  ASSERT_FALSE(cfg.store.Close());
  EXPECT_FALSE(cfg.store.IsOpen());
  EXPECT_EQ(Read(Path("veltrane/config")), "{}\n");
  EXPECT_EQ(Mode(Path("veltrane")), 0700u);
  EXPECT_EQ(Mode(Path("veltrane/config")), 0600u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("veltrane")), {}), 1);
}

TEST_F(StorageTest, RewriteKeepsCommentsUnknownKeysAndTheirOrder) {
  // Starts with mode 0644, WriteText's default, and with a key that Config does not know. Close
  // rewrites the document although no section was encoded: extra and the comments survive, while
  // the flow mapping {a: 1} comes back as an indented block.
  WriteText(Path("config"),
            "# settings of the command-line client\n"
            "extra: {a: 1}\n"
            "credential: {token: abc}\n"
            "server:\n"
            "  identifier: prod # the default\n");
  Config cfg;
  cfg.store.ConfigFile = Path("config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));
  EXPECT_EQ(cfg.credential.token, "abc");
  EXPECT_EQ(cfg.server.identifier, "prod");
  ASSERT_FALSE(cfg.store.Close());
  EXPECT_EQ(Read(Path("config")),
            "# settings of the command-line client\n"
            "extra:\n"
            "  a: 1\n"
            "credential:\n"
            "  token: abc\n"
            "server:\n"
            "  identifier: prod # the default\n");
  // A file that held credentials ends private, whatever its mode was.
  EXPECT_EQ(Mode(Path("config")), 0600u);
}

// A set optional holding 0 is kept in the file, as the JSON writer keeps
// it; a plain 0 under omitempty is left out.
struct Limits {
  std::optional<int> retries;
  int timeout = 0;
};
const value::RecordType& DescribeRecord(const Limits*) {
  static const value::RecordType type = value::RecordBuilder<Limits>("config.Limits")
                                            .Field("Retries", &Limits::retries, R"(json:"retries,omitempty")")
                                            .Field("Timeout", &Limits::timeout, R"(json:"timeout,omitempty")")
                                            .Build();
  return type;
}

TEST_F(StorageTest, SectionsKeepAnOptionalZeroAndDropAPlainOne) {
  Config cfg;
  cfg.store.ConfigFile = Path("config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));
  ASSERT_FALSE(cfg.store.EncodeSection("limits", value::ToValue(Limits{0, 0})));
  ASSERT_FALSE(cfg.store.Close());
  // The file did not exist, so the document began as an empty mapping; the first section takes the
  // place of {}.
  EXPECT_EQ(Read(Path("config")), "limits:\n  retries: 0\n");
}

TEST_F(StorageTest, SectionsAreAppendedReplacedInPlaceAndRemoved) {
  WriteText(Path("config"), "credential:\n  token: abc\nother: 1\n");
  Config cfg;
  cfg.store.ConfigFile = Path("config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));

  ASSERT_FALSE(cfg.store.EncodeSection("server", value::ToValue(Server{"stage", ""})));
  ASSERT_FALSE(cfg.store.Sync());
  EXPECT_EQ(Read(Path("config")), "credential:\n  token: abc\nother: 1\nserver:\n  identifier: stage\n");

  // Replacing the content keeps the key's position: credential stays ahead of other and server
  // although it was encoded last.
  ASSERT_FALSE(cfg.store.EncodeSection("credential", value::ToValue(Credential{"xyz"})));
  ASSERT_FALSE(cfg.store.Sync());
  EXPECT_EQ(Read(Path("config")), "credential:\n  token: xyz\nother: 1\nserver:\n  identifier: stage\n");

  // Removal succeeds for an absent name too. The decodes below run before Close and so read the
  // tree in memory: server is found, while credential, already removed, leaves the preset token as
  // it was.
  ASSERT_FALSE(cfg.store.EncodeSection("credential", std::nullopt));
  ASSERT_FALSE(cfg.store.EncodeSection("missing", std::nullopt));
  Server back;
  ASSERT_FALSE(cfg.store.DecodeSection("server", back));
  EXPECT_EQ(back.identifier, "stage");
  Credential untouched{"keep"};
  ASSERT_FALSE(cfg.store.DecodeSection("credential", untouched));
  EXPECT_EQ(untouched.token, "keep");
  ASSERT_FALSE(cfg.store.Close());
  EXPECT_EQ(Read(Path("config")), "other: 1\nserver:\n  identifier: stage\n");
}

TEST_F(StorageTest, ClosedAndDoublyOpenedStoresFail) {
  Config cfg;
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));  // no file name: nothing to open
  EXPECT_FALSE(cfg.store.IsOpen());
  EXPECT_EQ(cfg.store.Close().Message(), "config: storage closed");
  EXPECT_EQ(cfg.store.Sync().Message(), "config: storage closed");
  EXPECT_EQ(cfg.store.EncodeSection("server", std::nullopt).Message(), "config: storage closed");
  Server s;
  EXPECT_EQ(cfg.store.DecodeSection("server", s).Message(), "config: storage closed");
  std::ostringstream none;
  EXPECT_EQ(*cfg.store.WriteTo(none), 0);

  // The errors above do not spoil the store: given a name it opens, and a second open is refused
  // while the file is attached.
  cfg.store.ConfigFile = Path("config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));
  EXPECT_EQ(cfg.store.OpenInto("veltrane", cfg).Message(), "config: storage already open");
}

TEST_F(StorageTest, UnreadableContentFailsTheLoading) {
  // The bracket is left open, so the text does not parse and no file is attached, which lets the
  // same store try again below.
  WriteText(Path("config"), "server: [unclosed\n");
  Config cfg;
  cfg.store.ConfigFile = Path("config");
  EXPECT_TRUE(cfg.store.OpenInto("veltrane", cfg));
  EXPECT_FALSE(cfg.store.IsOpen());

  // This text parses, but the scalar 12 cannot be bound to the Server record. The failure comes
  // after the file was attached, hence IsOpen below.
  WriteText(Path("config"), "server: 12\n");
  core::Status st = cfg.store.OpenInto("veltrane", cfg);
  EXPECT_TRUE(st);
  EXPECT_TRUE(cfg.store.IsOpen());  // the store keeps the file
}

TEST_F(StorageTest, WriteToCopiesTheBytesOnDisk) {
  const std::string text = "server:   {identifier: x}   # spaced\n";
  WriteText(Path("config"), text);
  Config cfg;
  cfg.store.ConfigFile = Path("config");
  ASSERT_FALSE(cfg.store.OpenInto("veltrane", cfg));
  // The section is gone in memory but nothing was synced, so getting the original text, odd
  // spacing included, shows that WriteTo reads the disk.
  ASSERT_FALSE(cfg.store.EncodeSection("server", std::nullopt));
  std::ostringstream out;
  auto n = cfg.store.WriteTo(out);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, static_cast<int64_t>(text.size()));
  EXPECT_EQ(out.str(), text);
}

TEST_F(StorageTest, FileNamesResolveAgainstTheConfigDirectoryOrTheWorkingDirectory) {
  // A bare name goes under the application's directory. An absolute XDG_CONFIG_HOME wins over
  // HOME, an empty one falls back to .config under HOME, and a relative one is an error even
  // though HOME is set.
  auto bare = File::New("config", "veltrane", {{"XDG_CONFIG_HOME", dir_}, {"HOME", "/home/u"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Name(), dir_ + "/veltrane/config");
  auto home = File::New("config", "veltrane", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}});
  ASSERT_TRUE(home);
  EXPECT_EQ(home->Name(), "/home/u/.config/veltrane/config");
  EXPECT_EQ(File::New("config", "veltrane", {{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}).error().Message(),
            "path in $XDG_CONFIG_HOME is relative");
  EXPECT_EQ(File::New("config", "veltrane").error().Message(), "neither $XDG_CONFIG_HOME nor $HOME are defined");

  // A name with a slash needs no environment: it is joined to the working directory.
  auto relative = File::New("sub/cfg.yaml", "veltrane");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->Name(), (std::filesystem::current_path() / "sub/cfg.yaml").string());
}

TEST_F(StorageTest, AClosedFileCannotSync) {
  auto f = File::Open(Path("config"), "veltrane");
  ASSERT_TRUE(f);
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(f->Sync().Message(), "config: unable to sync, file closed");
  EXPECT_EQ(Read(Path("config")), "{}\n");
}

}  // namespace
}  // namespace ambrell::config
