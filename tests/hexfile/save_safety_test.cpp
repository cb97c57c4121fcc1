// A save writes only what the user meant: a regular file or a new name, never a device, FIFO,
// socket or folder, never through a link or into a file another user planted in a shared
// folder, and it leaves a replaced file's owner, group, mode and access control list as they
// were.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/acl.h>
#include <acl/libacl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "hex_test_files.h"
#include "files/atomic_file.h"
#include "hexfile/hex_writer.h"
#include "recording_panel.h"
#include "temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingPanel;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool IsRoot() { return ::geteuid() == 0; }

// The names in `folder`, hidden ones included.
std::set<std::string> NamesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

mode_t TypeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & S_IFMT;
}

// Runs `work` in a child process as the user nobody and returns the text it returned.
std::string AsNobody(const std::function<std::string()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string text = "could not become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0)
      text = work();
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

class SaveSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { panel.UserSelectsDevice(0); }  // 32 blocks, 4717 bytes

  // Saves to `path`; the message shown, or "" when it saved.
  std::string Save(const std::string& path) {
    panel.Clear();
    if (SaveHexFile(image, panel, panel, path, testing::Level(0))) return "";
    const auto messages = panel.EventsOf(RecordingPanel::Kind::Message);
    return messages.empty() ? "no message" : messages.front().text;
  }

  std::string Saved() const { return testing::HexText(image, 32, testing::Level(0)); }

  testing::TempDir dir;
  RecordingPanel panel;
  ImageState image = testing::RandomImage(5);
};

TEST_F(SaveSafetyTest, OnlyARegularFileIsWritten) {
  const std::string fifo = dir.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const std::string socketPath = dir.File("socket.hex");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir.Path() / "folder.hex");
  fs::create_symlink("fifo.hex", dir.Path() / "to-fifo.hex");
  // A device node of our own, never the system's: if this ever failed it must harm nothing.
  const std::string device = dir.File("null");
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;

  struct Case {
    std::string path;
    mode_t type;
  };
  std::vector<Case> cases = {{fifo, S_IFIFO},
                             {socketPath, S_IFSOCK},
                             {dir.File("folder.hex"), S_IFDIR},
                             {dir.File("to-fifo.hex"), S_IFLNK}};
  if (haveDevice) cases.push_back({device, S_IFCHR});
  const std::set<std::string> before = NamesIn(dir.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Save(c.path), "Could not save " + c.path + ": not a regular file");
    EXPECT_EQ(TypeOf(c.path), c.type);
    EXPECT_TRUE(panel.EventsOf(RecordingPanel::Kind::Caption).empty());
  }
  EXPECT_EQ(NamesIn(dir.Path()), before);
  EXPECT_EQ(TypeOf(fifo), S_IFIFO);
  ::close(sock);
}

// A link is followed only where the kernel's protected-symlinks rule would follow it, whatever
// this machine's setting: in a sticky, world-writable folder only a link of our own or of the
// folder's owner.
TEST_F(SaveSafetyTest, APlantedLinkInASharedFolderIsNotFollowed) {
  if (!IsRoot()) GTEST_SKIP() << "giving a link to another user needs root";
  const fs::path victim = dir.Path() / "victim.hex";
  fs::create_directory(dir.Path() / "private");
  testing::WriteText(victim.string(), "not yours");

  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared folder", 01777, 0, kNobody, false},
      {"our own link in a shared folder", 01777, 0, 0, true},
      {"the shared folder's owner's link", 01777, kNobody, kNobody, true},
      {"another user's link in a folder without the sticky bit", 0777, 0, kNobody, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteText(victim.string(), "not yours");
    const fs::path shared = dir.Path() / ("shared" + std::to_string(n++));
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
    const fs::path link = shared / "out.hex";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, kNogroup), 0);

    const std::string message = Save(link.string());
    if (c.followed) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(testing::ReadText(victim.string()), Saved());
    } else {
      EXPECT_NE(message.find("Could not save " + link.string() + ": "), std::string::npos)
          << message;
      EXPECT_NE(message.find("link"), std::string::npos) << message;
      EXPECT_EQ(testing::ReadText(victim.string()), "not yours");
    }
    EXPECT_TRUE(fs::is_symlink(link));
  }

  // A planted link to a folder is no way in either.
  const fs::path shared = dir.Path() / "shared-folder";
  fs::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  fs::create_symlink(dir.Path() / "private", shared / "d");
  ASSERT_EQ(::lchown((shared / "d").c_str(), kNobody, kNogroup), 0);
  EXPECT_NE(Save((shared / "d" / "x.hex").string()), "");
  EXPECT_FALSE(fs::exists(dir.Path() / "private" / "x.hex"));
}

// A file is written only where the kernel's protected-regular rule would let us open it,
// whatever this machine's setting: in a sticky, world-writable folder only a file of our own
// or of the folder's owner. Root could otherwise be made to fill a file another user planted
// in /tmp and leave that user its owner.
TEST_F(SaveSafetyTest, AFilePlantedInASharedFolderIsNotWritten) {
  if (!IsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t fileOwner;
    bool written;
  };
  const Case cases[] = {
      {"another user's file in a shared folder", 01777, 0, kNobody, false},
      {"our own file in a shared folder", 01777, 0, 0, true},
      {"the shared folder's owner's file", 01777, kNobody, kNobody, true},
      {"another user's file in a folder without the sticky bit", 0777, 0, kNobody, true},
      {"another user's file in a sticky folder only its owner writes", 01755, 0, kNobody, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path shared = dir.Path() / ("shared" + std::to_string(n++));
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
    const std::string file = (shared / "out.hex").string();
    testing::WriteText(file, "planted");
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, kNogroup), 0);

    const std::string message = Save(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.fileOwner);
    if (c.written) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(testing::ReadText(file), Saved());
    } else {
      EXPECT_EQ(message, "Could not save " + file +
                             ": it is a file in a shared folder that belongs to another user, "
                             "which is not written");
      EXPECT_EQ(testing::ReadText(file), "planted");
      EXPECT_EQ(NamesIn(shared), std::set<std::string>{"out.hex"});
    }
  }
}

TEST_F(SaveSafetyTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
  const std::string path = dir.File("kept.hex");
  testing::WriteText(path, "old");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const bool asRoot = IsRoot();
  if (asRoot) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
  }

  EXPECT_EQ(Save(path), "");
  EXPECT_EQ(testing::ReadText(path), Saved());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (asRoot) {
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNogroup);
  }
}

// The text of `path`'s access control list, "" where it has none beyond its mode.
std::string AccessListOf(const std::string& path) {
  acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (acl == nullptr) return "no list: " + std::string(std::strerror(errno));
  std::string text;
  if (::acl_equiv_mode(acl, nullptr) != 0) {
    char* words = ::acl_to_any_text(acl, nullptr, ',', 0);
    text = words;
    ::acl_free(words);
  }
  ::acl_free(acl);
  return text;
}

void SetAccessList(const std::string& path, acl_type_t type, const char* text) {
  acl_t acl = ::acl_from_text(text);
  ASSERT_NE(acl, nullptr) << text;
  ASSERT_EQ(::acl_set_file(path.c_str(), type, acl), 0) << path << ": " << std::strerror(errno);
  ::acl_free(acl);
}

// A replaced file keeps the list that says who else may read or write it, and with it its
// group bits; a folder's default list gives a replaced plain file nothing it did not have.
TEST_F(SaveSafetyTest, AReplacedFileKeepsItsAccessControlList) {
  const std::string listed = dir.File("listed.hex");
  testing::WriteText(listed, "old");
  ASSERT_EQ(::chmod(listed.c_str(), 0600), 0);
  SetAccessList(listed, ACL_TYPE_ACCESS, "u::rw-,u:nobody:rw-,g::---,m::rw-,o::---");
  const std::string before = AccessListOf(listed);
  ASSERT_EQ(before, "user::rw-,user:nobody:rw-,group::---,mask::rw-,other::---");

  const fs::path inheriting = dir.Path() / "inheriting";
  fs::create_directory(inheriting);
  const std::string plain = (inheriting / "plain.hex").string();
  testing::WriteText(plain, "old");
  ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
  SetAccessList(inheriting.string(), ACL_TYPE_DEFAULT, "u::rwx,u:nobody:rwx,g::r-x,m::rwx,o::---");

  EXPECT_EQ(Save(listed), "");
  EXPECT_EQ(testing::ReadText(listed), Saved());
  EXPECT_EQ(AccessListOf(listed), before);
  struct stat st {};
  ASSERT_EQ(::stat(listed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);  // the group bits show the list's mask, as before

  EXPECT_EQ(Save(plain), "");
  EXPECT_EQ(testing::ReadText(plain), Saved());
  EXPECT_EQ(AccessListOf(plain), "");
  ASSERT_EQ(::stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Whether a path can be saved is learnt without saving: the same answer as the save itself,
// and nothing in the folder changes.
TEST_F(SaveSafetyTest, ACheckAnswersAsTheSaveWouldAndChangesNothing) {
  const std::string existing = dir.File("existing.hex");
  testing::WriteText(existing, "old");
  const std::string fifo = dir.File("fifo.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  fs::create_directory(dir.Path() / "folder.hex");
  const std::string cases[] = {dir.File("new.hex"), existing, fifo, dir.File("folder.hex"),
                               dir.File("missing/x.hex"), "", "/dev/null",
                               "/proc/quorvel-test.hex"};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    const std::set<std::string> names = NamesIn(dir.Path());
    const std::string text = testing::ReadText(existing);
    const std::error_code checked = CheckSaveTarget(path);
    EXPECT_EQ(NamesIn(dir.Path()), names);
    EXPECT_EQ(testing::ReadText(existing), text);
    EXPECT_EQ(checked, WriteFileAtomically(path, "new"));
  }
  EXPECT_EQ(testing::ReadText(existing), "new");
  EXPECT_EQ(testing::ReadText(dir.File("new.hex")), "new");
}

// A file that may be written in a folder that may not: the message says which is which.
TEST_F(SaveSafetyTest, AFolderThatIsNotWritableIsNamedAsTheReason) {
  const fs::path folder = dir.Path() / "locked";
  fs::create_directory(folder);
  const std::string path = (folder / "image.hex").string();
  testing::WriteText(path, "old");
  const auto save = [path] {
    const std::error_code error = WriteFileAtomically(path, "new");
    return error ? error.message() : std::string("saved");
  };
  std::string message;
  if (IsRoot()) {
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNogroup), 0);
    message = AsNobody(save);
  } else {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    message = save();
    ::chmod(folder.c_str(), 0755);
  }
  EXPECT_NE(message.find("folder is not writable"), std::string::npos) << message;
  EXPECT_EQ(testing::ReadText(path), "old");
}

// A save killed half way leaves the old file and nothing else: the new one has no name until
// it is complete. The file size limit kills the saving process in the middle of its write.
TEST_F(SaveSafetyTest, ASaveKilledHalfWayLeavesNothingBehind) {
  const std::string path = dir.File("image.hex");
  testing::WriteText(path, "old");
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_DFL);
    WriteFileAtomically(path, std::string(8 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "not killed while writing";
  EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{"image.hex"});
  EXPECT_EQ(testing::ReadText(path), "old");
}

// A save killed between naming its new file and renaming it leaves ".NAME.tmp-PID-N"; the
// next save of that file removes it, and nothing else: not another file's, not one of a save
// still running, not a link, not another user's file.
TEST_F(SaveSafetyTest, TheNextSaveRemovesWhatAKilledSaveLeft) {
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string dead = std::to_string(gone);
  const std::string alive = std::to_string(::getpid());

  const std::string path = dir.File("image.hex");
  testing::WriteText(path, "old");
  const std::string removed[] = {".image.hex.tmp-" + dead + "-0", ".image.hex.tmp-" + dead + "-17"};
  std::set<std::string> kept = {"image.hex",
                                ".image.hex.tmp-" + alive + "-3",  // a save still running
                                ".image.hex.tmp-" + dead + "-x",
                                ".image.hex.tmp-" + dead,
                                ".image.hex.tmp-" + dead + "-0.bak",
                                ".image.hex.tmp--0",
                                ".other.hex.tmp-" + dead + "-0",
                                "image.hex.tmp-" + dead + "-0"};
  for (const std::string& name : removed) testing::WriteText(dir.File(name), "left");
  for (const std::string& name : kept)
    if (name != "image.hex") testing::WriteText(dir.File(name), "left");
  const std::string link = ".image.hex.tmp-" + dead + "-1";
  fs::create_symlink("image.hex", dir.Path() / link);
  kept.insert(link);
  const std::string folder = ".image.hex.tmp-" + dead + "-2";
  fs::create_directory(dir.Path() / folder);
  kept.insert(folder);
  if (IsRoot()) {
    const std::string theirs = ".image.hex.tmp-" + dead + "-3";
    testing::WriteText(dir.File(theirs), "left");
    ASSERT_EQ(::chown(dir.File(theirs).c_str(), kNobody, kNogroup), 0);
    kept.insert(theirs);
  }

  EXPECT_EQ(Save(path), "");
  EXPECT_EQ(testing::ReadText(path), Saved());
  EXPECT_EQ(NamesIn(dir.Path()), kept);
}

}  // namespace
}  // namespace quorvel
