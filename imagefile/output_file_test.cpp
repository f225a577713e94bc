// SPDX-License-Identifier: Apache-2.0
#include "imagefile/output_file.h"
#include "imagefile/output_file_writer.h"
#include "testsupport/bound_socket.h"
#include "testsupport/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::TemporaryFolder;
using testsupport::writeFile;

/// A fresh directory under the system temporary folder, removed with everything in it, even
/// folders a test made read-only or untraversable.

struct stat statOf(const std::string &path) {
  // The struct starts zeroed and the check is non-fatal, so a failed call reports the path and
  // still returns a defined value, with mode, inode and link count 0. stat() follows symlinks: the
  // result describes the target, not the link.
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info;
}

struct stat lstatOf(const std::string &path) {
  // lstat() does not follow a final symlink, so the caller learns what stands at the path itself.
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

mode_t currentUmask() {
  // The umask can only be read by setting it, so it is 0 for a moment before it is put back. A
  // file created by another thread in between would escape the mask; call this before threads are
  // started.
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

/// Some bytes that are not text, long enough for several writes to a pipe.
std::string payload(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, because the standard defines the output of
  // mt19937. Tests that must tell old content from new use two different seeds. The bytes may
  // include NULs and newlines, so pass the size along and never rely on a terminator.
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes)
    c = static_cast<char>(rng() & 0xff);
  return bytes;
}

void expectOneLineStartingWith(const std::string &message, const std::string &prefix,
                               const std::string &context) {
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // "starts with" test.
  EXPECT_EQ(message.rfind(prefix + ": ", 0), 0u) << context << ": " << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << context << ": " << message;
}

/// The unprivileged user that root runs some cases as.
constexpr uid_t kNobody = 65534;

// The defaults, false and empty, are what a caller gets when the child could not be run;
// checkAndWrite has recorded a test failure by then.
struct Outcome {
  bool checked = false, written = false;
  std::string checkError, writeError;
};

/// Runs checkOutputFile and then writeOutputFile on `path`, as this process or, when `asNobody`
/// and this process is root, in a child process that has become user and group 65534.
Outcome checkAndWrite(const std::string &path, const std::string &data, bool asNobody) {
  Outcome o;
  // Both functions are called whatever the first one says, so each must detect a problem by
  // itself. A process that is not root is already bound by the permission bits, so it runs the
  // case directly even with `asNobody`.
  if (!asNobody || geteuid() != 0) {
    o.checked = imagefile::checkOutputFile(path, o.checkError);
    o.written = imagefile::writeOutputFile(path, data.data(), data.size(), o.writeError);
    return o;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return o;
  }
  // The user is changed in a child because a root process that calls setuid() cannot go back, and
  // the later cases still need root.
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The order matters: groups first, then the group, then the user. Once setuid() has given up
    // root, the other two calls would no longer be permitted.
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      _exit(3);
    // The report is two digits, the check error, a newline and the write error. A refusal by both
    // functions reads "00<check error>\n<write error>".
    std::string report;
    report += imagefile::checkOutputFile(path, o.checkError) ? '1' : '0';
    report += imagefile::writeOutputFile(path, data.data(), data.size(), o.writeError) ? '1' : '0';
    report += o.checkError + '\n' + o.writeError;
    const bool sent =
        write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    // _exit() ends the child without running exit handlers or flushing stdio buffers inherited
    // from the parent, so no test output appears twice.
    _exit(sent ? 0 : 4);
  }
  // The parent has to close its own write end, or the read loop below would never see the end of
  // the pipe.
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  // The pipe is emptied before waitpid(), so a child blocked on a full pipe cannot hold up the
  // test.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Three bytes are the shortest valid report: two digits and the separating newline, with both
  // errors empty.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.size() < 3) {
    ADD_FAILURE() << "child as user " << kNobody << " failed, status " << status;
    return o;
  }
  o.checked = report[0] == '1';
  o.written = report[1] == '1';
  // The search starts after the two digits. Were the check error to hold a newline of its own, its
  // tail and the separator would end up in `writeError`, where the one-line check finds them.
  const std::size_t newline = report.find('\n', 2);
  o.checkError = report.substr(2, newline - 2);
  o.writeError = report.substr(newline + 1);
  return o;
}

/// Lets user 65534 into the test folder (made 0700).
void openToOthers(const TemporaryFolder &dir) {
  // The bits are added to those the owner has, and write is not among them: user 65534 can reach
  // the files but cannot create any directly in the test folder.
  fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::others_read,
                  fs::perm_options::add);
}

// Each case gets a folder of its own, prepared by `setUp`. The loop below then probes the path,
// compares the folder with its earlier state, writes the payload and hands over to `verify`.
TEST(OutputFile, WritesEachKindOfTargetTheWayItNeeds) {
  const mode_t umaskNow = currentUmask();
  const std::string data = payload(200000, 1u);
  const std::string longName = std::string(251, 'n') + ".png"; // 255 bytes, the longest legal

  struct Case {
    const char *label;
    std::string name; ///< the path given, inside the test folder (or absolute)
    std::function<void(const TemporaryFolder &)> setUp;
    std::function<void(const TemporaryFolder &, const std::string &)> verify;
    // Set for cases whose `setUp` needs root; for other users they are skipped with a printed
    // note.
    bool rootOnly = false;
  };
  const auto contentIs = [&](const std::string &path) { EXPECT_EQ(readFile(path), data) << path; };
  const std::vector<Case> cases = {
      {"absent", "out.png", [](const TemporaryFolder &) {},
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         // With a umask of 022 this expects 0666 & ~022 = 0644.
         EXPECT_EQ(statOf(path).st_mode & 07777, 0666 & ~umaskNow) << "new files follow the umask";
         EXPECT_EQ(dir.tree(), std::vector<std::string>{"out.png"});
       }},
      {"regular file", "out.png",
       [](const TemporaryFolder &dir) { writeFile(dir.file("out.png"), "old"); },
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         EXPECT_EQ(dir.tree(), std::vector<std::string>{"out.png"});
       }},
      {"chmod 600 and 2750 keep their modes", "sub/out.png",
       [](const TemporaryFolder &dir) {
         fs::create_directory(dir.file("sub"));
         writeFile(dir.file("sub/out.png"), "old");
         chmod(dir.file("sub/out.png").c_str(), 0600);
         // The loop writes only the path named by the case, so this second file is written inside
         // `verify`. Its mode includes the set-group-ID bit, which Linux may clear on a write or a
         // change of owner, so the mode must still be right once both are done.
         writeFile(dir.file("sub/other.png"), "old");
         chmod(dir.file("sub/other.png").c_str(), 02750);
       },
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         EXPECT_EQ(statOf(path).st_mode & 07777, 0600u);
         std::string error;
         ASSERT_TRUE(imagefile::writeOutputFile(dir.file("sub/other.png"), "x", 1, error)) << error;
         EXPECT_EQ(statOf(dir.file("sub/other.png")).st_mode & 07777, 02750u);
         EXPECT_EQ(dir.tree(), (std::vector<std::string>{"sub/", "sub/other.png", "sub/out.png"}));
       }},
      {"another user's file keeps its owner and group (root)", "theirs.png",
       [](const TemporaryFolder &dir) {
         writeFile(dir.file("theirs.png"), "old");
         chmod(dir.file("theirs.png").c_str(), 0640);
         EXPECT_EQ(chown(dir.file("theirs.png").c_str(), kNobody, kNobody), 0);
       },
       [&](const TemporaryFolder &, const std::string &path) {
         contentIs(path);
         const struct stat info = statOf(path);
         EXPECT_EQ(info.st_uid, kNobody);
         EXPECT_EQ(info.st_gid, kNobody);
         EXPECT_EQ(info.st_mode & 07777, 0640u);
       },
       true},
      {"symlink into another folder: the target is replaced there", "links/out.png",
       [](const TemporaryFolder &dir) {
         fs::create_directory(dir.file("links"));
         fs::create_directory(dir.file("images"));
         writeFile(dir.file("images/real.png"), "old");
         // A relative link counts from the folder that holds it: links/../images/real.png.
         // Resolving it from the working directory would miss the file.
         fs::create_symlink("../images/real.png", dir.file("links/out.png"));
       },
       [&](const TemporaryFolder &dir, const std::string &path) {
         ASSERT_TRUE(fs::is_symlink(path));
         EXPECT_EQ(fs::read_symlink(path), "../images/real.png");
         contentIs(dir.file("images/real.png"));
         EXPECT_EQ(dir.tree(), (std::vector<std::string>{"images/", "images/real.png", "links/",
                                                         "links/out.png"}));
       }},
      {"chain of symlinks, the last one dangling: its target is created", "first.png",
       [](const TemporaryFolder &dir) {
         // One link is relative and the other absolute, so both ways of resolving a step are
         // covered. third.png does not exist yet.
         fs::create_symlink("second.png", dir.file("first.png"));
         fs::create_symlink(dir.file("third.png"), dir.file("second.png"));
       },
       [&](const TemporaryFolder &dir, const std::string &) {
         contentIs(dir.file("third.png"));
         EXPECT_TRUE(fs::is_symlink(dir.file("first.png")));
         EXPECT_TRUE(fs::is_symlink(dir.file("second.png")));
       }},
      {"hard link: every name sees the new data", "out.png",
       [](const TemporaryFolder &dir) {
         // 300000 old bytes against 200000 new ones: unless the file is shortened, 100000 old
         // bytes would remain at its end and contentIs would fail.
         writeFile(dir.file("out.png"), std::string(300000, 'o')); // longer than the new data
         fs::create_hard_link(dir.file("out.png"), dir.file("other-name.png"));
       },
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         contentIs(dir.file("other-name.png"));
         // The same inode and a link count of 2 show that the file was rewritten in place. A
         // rename would have given this name a new inode and left the other name with the old
         // data.
         EXPECT_EQ(statOf(path).st_ino, statOf(dir.file("other-name.png")).st_ino);
         EXPECT_EQ(statOf(path).st_nlink, 2u);
       }},
      {"FIFO: written into, stays a FIFO", "pipe",
       [](const TemporaryFolder &dir) { ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0); },
       [&](const TemporaryFolder &dir, const std::string &path) {
         // Only the file type is checked here, because a FIFO keeps no content. The bytes are
         // compared in the loop, where a thread reads them.
         EXPECT_TRUE(S_ISFIFO(lstatOf(path).st_mode));
         EXPECT_EQ(dir.tree(), std::vector<std::string>{"pipe"});
       }},
      {"/dev/null through a symlink: stays the device", "null.png",
       [](const TemporaryFolder &dir) { fs::create_symlink("/dev/null", dir.file("null.png")); },
       [&](const TemporaryFolder &dir, const std::string &) {
         const struct stat info = statOf("/dev/null");
         // 1,3 is the device number of /dev/null on Linux. Run as root, a rename over the target
         // would have put a regular file there, and both checks would fail.
         EXPECT_TRUE(S_ISCHR(info.st_mode));
         EXPECT_EQ(info.st_rdev, makedev(1, 3));
         EXPECT_EQ(dir.tree(), std::vector<std::string>{"null.png"});
       }},
      {"255-byte name, absent", longName, [](const TemporaryFolder &) {},
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         EXPECT_EQ(dir.tree(), std::vector<std::string>{longName});
       }},
      {"255-byte name, replaced", longName,
       [&](const TemporaryFolder &dir) { writeFile(dir.file(longName), "old"); },
       [&](const TemporaryFolder &dir, const std::string &path) {
         contentIs(path);
         EXPECT_EQ(dir.tree(), std::vector<std::string>{longName});
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.rootOnly && geteuid() != 0) {
      std::printf("note: case \"%s\" not run: needs root\n", c.label);
      continue;
    }
    TemporaryFolder dir("radialwarp_output_test");
    c.setUp(dir);
    const std::string path = c.name[0] == '/' ? c.name : dir.file(c.name);
    // The state is taken after `setUp`, so the comparison below catches a leftover probe file as
    // well as a target created too early.
    const std::vector<std::string> before = dir.tree();
    std::string error;
    EXPECT_TRUE(imagefile::checkOutputFile(path, error)) << error;
    EXPECT_EQ(dir.tree(), before) << "the probe left something behind";

    std::string fromPipe;
    std::thread reader;
    struct stat info {};
    // A FIFO needs a reader at the same time as the writer: opening it for writing normally waits
    // for one, and 200000 bytes do not fit into the default 64 KiB of a Linux pipe. When the
    // target is absent lstat() fails and no thread is started.
    if (lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
      reader = std::thread([&] { fromPipe = readFile(path); });
    EXPECT_TRUE(imagefile::writeOutputFile(path, data.data(), data.size(), error)) << error;
    if (reader.joinable()) {
      // `fromPipe` belongs to the reader thread until the join, so it may be looked at only
      // afterwards.
      reader.join();
      EXPECT_EQ(fromPipe, data) << "what the FIFO's reader got";
    }
    EXPECT_STREQ(imagefile::pendingTemporaryPath(), "");
    c.verify(dir, path);
  }
}

// Each case redirects standard output in a child and leaves the test program's own descriptor
// alone. What is written before and after the image shows whether the writer respects and moves
// the shared file position.
TEST(OutputFile, DevStdoutWritesIntoTheDescriptorItNamesAtItsOwnPosition) {
  TemporaryFolder dir("radialwarp_output_test");
  const std::string data = payload(100000, 2u);
  const std::string regular = dir.file("redirected.png");
  struct Case {
    const char *label;
    const char *path;
    int flags;             ///< how standard output is opened on `regular`; 0: a pipe
    std::string before;    ///< `regular` before
    off_t seek;            ///< where its descriptor stands
    const char *around[2]; ///< written before and after the image through the same descriptor
    std::string expected;  ///< `regular` after
  };
  // This is longer than the data on purpose. In the last case 10 old bytes, 100000 new ones and
  // 49990 old ones make up the 150000 bytes again; truncating the file would lose that tail.
  const std::string os(150000, 'o');
  const Case cases[] = {
      {"a pipe", "/dev/stdout", 0, "", 0, {"", ""}, ""},
      {"appended to a log (>>)",
       "/dev/stdout",
       O_WRONLY | O_APPEND,
       "log line\n",
       0,
       {"", ""},
       "log line\n" + data},
      {"between a header and a trailer (>)",
       "/dev/fd/1",
       O_WRONLY | O_TRUNC,
       os,
       0,
       {"header\n", "trailer\n"},
       "header\n" + data + "trailer\n"},
      {"inside a longer file (1<>), never truncated",
       "/proc/self/fd/1",
       O_WRONLY,
       os,
       10,
       {"", ""},
       os.substr(0, 10) + data + os.substr(10 + data.size())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(regular, c.before);
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      // Descriptor 1 is made to refer to the pipe or to the file opened with the flags of the
      // case, much as a shell does for a redirection.
      const int out = c.flags == 0 ? fds[1] : open(regular.c_str(), c.flags);
      dup2(out, STDOUT_FILENO);
      close(fds[0]);
      // After dup2() this copy of the write end is surplus. In the file cases closing it also lets
      // the parent see the end of the pipe.
      close(fds[1]);
      if (c.seek != 0)
        lseek(STDOUT_FILENO, c.seek, SEEK_SET);
      std::string error;
      // Writing an empty string returns 0, which counts as success, so cases without a header or
      // trailer pass straight through. The trailer must land directly behind the image: 7 header
      // bytes, then the data up to offset 100007, then "trailer".
      bool ok = write(STDOUT_FILENO, c.around[0], std::strlen(c.around[0])) >= 0;
      ok = ok && imagefile::writeOutputFile(c.path, data.data(), data.size(), error);
      ok = ok && write(STDOUT_FILENO, c.around[1], std::strlen(c.around[1])) >= 0;
      if (!ok)
        std::fprintf(stderr, "%s\n", error.c_str());
      _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    // Reading comes before waitpid() because 100000 bytes exceed the default capacity of a Linux
    // pipe, and the child could not finish until somebody drained it. In the file cases nothing
    // arrives and the read ends at once when the child has closed its end.
    const std::string got = readFile("/dev/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The pipe case compares what was received; the others compare the whole file, including the
    // bytes around the image.
    EXPECT_EQ(c.flags == 0 ? got : readFile(regular), c.flags == 0 ? data : c.expected);
    EXPECT_EQ(dir.tree(), std::vector<std::string>{"redirected.png"});
  }
}

TEST(OutputFile, ADescriptorOpenForReadingOnlyIsRefusedBeforeAnythingIsWritten) {
  TemporaryFolder dir("radialwarp_output_test");
  const std::string regular = dir.file("input.txt");
  writeFile(regular, "keep");
  // The file itself is writable for its owner. Only the way this descriptor was opened forbids
  // writing, so a check of the file's permissions alone would not notice.
  const int fd = open(regular.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string path = "/dev/fd/" + std::to_string(fd);
  std::string error;
  EXPECT_FALSE(imagefile::checkOutputFile(path, error));
  expectOneLineStartingWith(error, path, "read-only descriptor");
  EXPECT_NE(error.find("is open for reading only"), std::string::npos) << error;
  // The write has to refuse on its own, without relying on an earlier check; the content is
  // compared below.
  EXPECT_FALSE(imagefile::writeOutputFile(path, "data", 4, error));
  close(fd);
  EXPECT_EQ(readFile(regular), "keep");
}

TEST(OutputFile, AFileSizeLimitFailsTheWriteInsteadOfEndingTheProcess) {
  // As `(ulimit -f 20; radialwarp-render ...)`: with the signal's default action the process
  // would end at the limit, silently, its temporary file left behind.
  const std::string data = payload(std::size_t{64} * 1024, 5u);
  TemporaryFolder dir("radialwarp_output_test");
  const std::string path = dir.file("img.png");
  writeFile(path, "old image");
  // The signal setting and the size limit apply to a whole process, so they are changed in a
  // child.
  const pid_t pid = fork();
  if (pid == 0) {
    // A child inherits ignored signals. Going back to the default first makes sure that it is
    // installTemporaryFileCleanup() that keeps the process alive.
    std::signal(SIGXFSZ, SIG_DFL);
    imagefile::installTemporaryFileCleanup();
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. The payload is 65536 bytes, so the write must hit the limit
    // of 20000.
    limit.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool ok = imagefile::writeOutputFile(path, data.data(), data.size(), error);
    // The whole message is compared, including the hint about the limit. The child exits with 0
    // only if the write failed with exactly this text.
    const bool named = error == path + ": cannot write: File too large (the file-size limit, "
                                       "ulimit -f)";
    if (!named)
      std::fprintf(stderr, "%s\n", error.c_str());
    _exit(!ok && named ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "status " + std::to_string(status));
  EXPECT_EQ(readFile(path), "old image");
  EXPECT_EQ(dir.tree(), std::vector<std::string>{"img.png"});
}

TEST(OutputFile, RefusesWhatItCannotWriteAndLeavesEverythingAsItWas) {
  TemporaryFolder dir("radialwarp_output_test");
  // User 65534 must be able to get into the folder, so that a refusal is caused by the target of
  // the case and not by the way to it.
  openToOthers(dir);
  const std::string old = "the previous image";
  const std::string plain = dir.file("plain");
  writeFile(plain, old);
  fs::create_directory(dir.file("folder.png"));
  writeFile(dir.file("folder.png/inside"), old);
  fs::create_symlink("folder.png", dir.file("link-to-folder.png"));
  // A symlink may be created before its target exists, which is what allows the two to point at
  // each other.
  fs::create_symlink("loop-b.png", dir.file("loop-a.png"));
  fs::create_symlink("loop-a.png", dir.file("loop-b.png"));

  fs::create_directory(dir.file("readonly"));
  writeFile(dir.file("readonly/out.png"), old);
  chmod(dir.file("readonly/out.png").c_str(), 0666); // writable; only the folder is not
  // The folder is closed last: without root, no file could be created in it after this.
  chmod(dir.file("readonly").c_str(), 0555);
  writeFile(dir.file("readonly-file.png"), old);
  chmod(dir.file("readonly-file.png").c_str(), 0444);
  // A shared sticky folder (as /tmp) with a file of another user that everybody may write to but
  // only its owner may replace.
  fs::create_directory(dir.file("sticky"));
  chmod(dir.file("sticky").c_str(), 01777);
  writeFile(dir.file("sticky/theirs.png"), old);
  chmod(dir.file("sticky/theirs.png").c_str(), 0666);
  const bool stickyTestable = geteuid() == 0; // root makes the file root's and runs as 65534

  const std::string socketPath = dir.file("socket.png");
  const testsupport::BoundSocket bound(socketPath);
  // Creating a device node needs a privilege that even root can lack, for instance in a container,
  // so a failure drops the case instead of failing the test.
  const bool haveBlockDevice =
      mknod(dir.file("block.png").c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;

  struct Case {
    const char *label;
    std::string path;
    std::string expected;
    // Needed where permission bits cause the refusal: root is not bound by them and would be able
    // to write.
    bool asNobody = false;
  };
  std::vector<Case> cases = {
      {"missing folder", dir.file("no/such/out.png"), "does not exist"},
      {"parent is a file", plain + "/out.png", "\" is not a folder"},
      {"target is a folder", dir.file("folder.png"), "is a directory"},
      {"trailing slash", dir.file("folder.png") + "/", "is a directory"},
      {"symlink to a folder", dir.file("link-to-folder.png"), "is a directory"},
      {"symlink loop", dir.file("loop-a.png"), "Too many levels of symbolic links"},
      {"socket", socketPath, "is a socket; refusing"},
      {"read-only folder", dir.file("readonly/out.png"), "cannot write into folder", true},
      {"read-only file", dir.file("readonly-file.png"), "Permission denied", true},
  };
  if (haveBlockDevice)
    cases.push_back({"block device", dir.file("block.png"), "is a block device; refusing"});
  else
    std::printf("note: case \"block device\" not run: mknod is not permitted here\n");
  if (stickyTestable)
    cases.push_back({"another user's file in a sticky folder", dir.file("sticky/theirs.png"),
                     "folder \"" + dir.file("sticky") + "\" is sticky", true});
  else
    std::printf("note: case \"sticky folder\" not run: needs root to make another user's file\n");

  // Every case shares this one folder, since a refusal must not change it. The same snapshot
  // therefore serves for all of them.
  const std::vector<std::string> before = dir.tree();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const Outcome o = checkAndWrite(c.path, "new data", c.asNobody);
    EXPECT_FALSE(o.checked);
    EXPECT_FALSE(o.written);
    // Both functions must name the same cause, whether or not the other was called.
    for (const std::string &error : {o.checkError, o.writeError}) {
      expectOneLineStartingWith(error, c.path, c.label);
      EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    EXPECT_EQ(dir.tree(), before) << "files left behind or removed";
    // The listing compares names only, so the contents are read as well to catch a file that was
    // truncated or overwritten.
    for (const char *name : {"plain", "folder.png/inside", "readonly/out.png", "readonly-file.png",
                             "sticky/theirs.png"})
      EXPECT_EQ(readFile(dir.file(name)), old) << name;
    EXPECT_STREQ(imagefile::pendingTemporaryPath(), "");
  }

  // With an empty name there is no path to start the message with, so its full text is compared.
  std::string error;
  EXPECT_FALSE(imagefile::checkOutputFile("", error));
  EXPECT_EQ(error, "output file name is empty");
  EXPECT_FALSE(imagefile::writeOutputFile("", "x", 1, error));
  EXPECT_EQ(error, "output file name is empty");
}

// What the SIGXFSZ handler saw while writeOutputFile was writing.
char seenPending[4096];
// volatile sig_atomic_t is the type that a signal handler may set and the interrupted code may
// read afterwards.
volatile std::sig_atomic_t seenPendingExists = 0;

// Runs as a signal handler, so it keeps to async-signal-safe work: the pending path, a plain copy
// loop and access(). It must look now, because the temporary file is gone by the time
// writeOutputFile returns.
void recordPending(int) {
  const char *p = imagefile::pendingTemporaryPath();
  std::size_t i = 0;
  // At most 4095 characters are copied, which leaves room for the terminator in the 4096-byte
  // buffer.
  for (; p[i] != '\0' && i + 1 < sizeof seenPending; ++i)
    seenPending[i] = p[i];
  seenPending[i] = '\0';
  // Becomes 1 only if a path is tracked and a file really exists under it at this moment.
  seenPendingExists = p[0] != '\0' && access(p, F_OK) == 0;
}

TEST(OutputFile, WriteErrorMidwayLeavesTheTargetAsItWas) {
  const std::string data = payload(std::size_t{64} * 1024, 3u);
  for (const bool hardLinked : {false, true}) {
    SCOPED_TRACE(hardLinked ? "rewritten in place (hard link)" : "replaced (temporary file)");
    TemporaryFolder dir("radialwarp_output_test");
    const std::string path = dir.file(std::string(250, 'b') + ".png");
    // The old content lies well below the limit of 20000 bytes and the new data, 65536 bytes,
    // above it. The old file can stay as it is, while the write cannot be completed by either
    // route.
    const std::string old = std::string(1000, 'o');
    writeFile(path, old);
    if (hardLinked)
      fs::create_hard_link(path, dir.file("other"));
    const std::vector<std::string> before = dir.tree();

    // A file size limit makes the write fail with EFBIG; the SIGXFSZ that comes with it stands in
    // for a signal arriving while the temporary file exists.
    seenPending[0] = '\0';
    // The handler's results are globals shared by both rounds; without the reset the second could
    // pass or fail on what the first one saw.
    seenPendingExists = 0;
    struct sigaction action {
    }, previousAction{};
    action.sa_handler = recordPending;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGXFSZ, &action, &previousAction), 0);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit limit = previousLimit;
    limit.rlim_cur = 20000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string error;
    const bool ok = imagefile::writeOutputFile(path, data.data(), data.size(), error);
    // The limit is lifted before the old handler returns, because with the default action a
    // SIGXFSZ in between would end the test program. Both are restored ahead of the checks, which
    // may write output themselves.
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_FALSE(ok);
    expectOneLineStartingWith(error, path, "size-limited write");
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(dir.tree(), before);
    EXPECT_STREQ(imagefile::pendingTemporaryPath(), "");
    const std::string seen = seenPending;
    // In place there is no temporary file, so the text stays empty whether or not the signal was
    // raised.
    if (hardLinked) {
      EXPECT_EQ(seen, "") << "no temporary file when writing in place";
    } else {
      EXPECT_TRUE(seenPendingExists) << "pending path during the write: \"" << seen << "\"";
      const std::string prefix = dir.file(imagefile::kTemporaryNamePrefix);
      EXPECT_EQ(seen.rfind(prefix, 0), 0u) << seen;
      // The prefix here includes the folder; the 10 further characters are 6 variable ones and the
      // 4 of ".tmp". The 254-byte target name must not make it longer.
      EXPECT_EQ(seen.size(), prefix.size() + 10) << seen << ": 6 characters and \".tmp\"";
    }
  }
}

/// Which of `names` are in the folder now.
std::vector<std::string> leftovers(const TemporaryFolder &dir, const std::string &keep) {
  // Takes the folder's whole listing and removes `keep` from it. An empty result means that
  // nothing else is there.
  std::vector<std::string> found = dir.tree();
  found.erase(std::remove(found.begin(), found.end(), keep), found.end());
  return found;
}

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with a macro, Clang through __has_feature. The latter is tested in
// a nested #if, because a compiler without __has_feature could not parse the call in the same
// expression.
#define RADIALWARP_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RADIALWARP_UNDER_TSAN 1
#endif
#endif

/// Forks a child with the output files' signal handlers installed that runs `body` (which does not
/// return); once the child has started its threads and called its `ready`, waits `delay`, sends
/// `signal` and returns the child's wait status (-1 when it could not start).
int signalWhileRunning(const std::function<void(const std::function<void()> &ready)> &body,
                       int signal, std::chrono::microseconds delay) {
  int ready[2];
  if (pipe(ready) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The handlers are in place before `ready` can be called, so the parent's signal never meets
    // the default action.
    imagefile::installTemporaryFileCleanup();
    // One byte through the pipe tells the parent that the body is running. The body decides when
    // to send it, for example after starting its threads.
    body([&ready] { (void)!::write(ready[1], "r", 1); });
    _exit(4);
  }
  // Without this a child that died before reporting would leave the parent waiting in read() for
  // ever; now read() returns 0 and the start counts as failed.
  close(ready[1]);
  char byte = 0;
  // A failed fork gives pid -1 and must never get as far as kill(), where -1 means every process
  // that may be signalled.
  const bool started = pid > 0 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started)
    return -1;
  std::this_thread::sleep_for(delay);
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(OutputFile, ATerminatingSignalDuringTheProbeOrTheWriteLeavesNothing) {
#ifdef RADIALWARP_UNDER_TSAN
  // ThreadSanitizer's runtime catches signals itself and runs the program's handler later, at a
  // point of its own choosing: here that left temporary files behind, which the same test never
  // does without it. The default and ASan suites run this test.
  GTEST_SKIP() << "signal delivery is deferred under ThreadSanitizer";
#endif
  // Child processes check and write the output in a loop until a signal ends them; whenever it
  // arrives, the handlers must remove the probe or temporary file.
  const std::string data = payload(4096, 4u);
  std::mt19937 rng(11u);
  // Three signals with eight rounds each. Even rounds only probe, odd rounds probe and write, so
  // the signal can meet either kind of temporary file.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", round " + std::to_string(round));
      TemporaryFolder dir("radialwarp_output_test");
      const std::string path = dir.file("out.png");
      // The file starts with the same bytes that the child writes, so its expected content does
      // not depend on how many writes were finished.
      writeFile(path, data);
      const bool write = round % 2 == 1;
      // The delay varies between 500 and 3499 microseconds to hit different points of the loop.
      // Exit codes 2 and 3 stand for a failed check or write and show up in the status below.
      const int status = signalWhileRunning(
          [&](const std::function<void()> &ready) {
            ready();
            std::string error;
            for (;;) {
              if (!imagefile::checkOutputFile(path, error))
                _exit(2);
              if (write && !imagefile::writeOutputFile(path, data.data(), data.size(), error))
                _exit(3);
            }
          },
          signal, std::chrono::microseconds(500 + rng() % 3000));
      // The process must have ended by the signal itself. A handler that cleaned up and then
      // called exit() would fail here, as would a child that never started (-1).
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_EQ(leftovers(dir, "out.png"), std::vector<std::string>{});
      EXPECT_EQ(readFile(path), data);
    }
  }
}

TEST(OutputFile, ATerminatingSignalRemovesTheTemporaryFilesOfEveryWriteInFlight) {
#ifdef RADIALWARP_UNDER_TSAN
  GTEST_SKIP() << "signal delivery is deferred under ThreadSanitizer";
#endif
  // Child processes write several outputs at once, each on a thread of its own, in a loop, until a
  // signal ends them: every thread's temporary file must go, and every output stays whole.
  constexpr int kWriters = 6;
  // Old and new content differ in length and bytes, so a mixture is recognised. 4 MiB per write
  // keeps each temporary file in existence long enough for the signal to find several at once.
  const std::string old = payload(1000, 5u);
  const std::string data = payload(4u << 20, 6u);
  std::mt19937 rng(12u);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TemporaryFolder dir("radialwarp_output_test");
    std::vector<std::string> paths, names;
    for (int w = 0; w < kWriters; ++w) {
      names.push_back("out" + std::to_string(w) + ".exr");
      paths.push_back(dir.file(names.back()));
      writeFile(paths.back(), old);
    }
    const int status = signalWhileRunning(
        [&](const std::function<void()> &ready) {
          std::vector<std::thread> writers;
          writers.reserve(kWriters);
          for (int w = 0; w < kWriters; ++w)
            writers.emplace_back([&paths, &data, w] {
              std::string error;
              for (;;)
                if (!imagefile::writeOutputFile(paths[static_cast<std::size_t>(w)], data.data(),
                                                data.size(), error))
                  for (;;)
                    pause(); // the handler took the file away while it is ending the process
            });
          // Called only when all writer threads exist. The signal follows 20 to 59 milliseconds
          // later.
          ready();
          // The writers loop for ever, so this join does not return; it keeps the process running
          // until the signal ends it.
          for (std::thread &writer : writers)
            writer.join();
        },
        SIGTERM, std::chrono::milliseconds(20 + rng() % 40));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    std::vector<std::string> found = dir.tree();
    // The order has to match the folder listing. With six writers the names are sorted already,
    // but from ten on "out10.exr" would come before "out2.exr".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(found, names);
    for (const std::string &path : paths) {
      const std::string now = readFile(path);
      // Since a rename puts the new content in place as a whole, each output is either entirely
      // old or entirely new, depending on whether one of its writes was finished.
      EXPECT_TRUE(now == old || now == data) << path << ": " << now.size() << " bytes";
    }
  }
}

/// With RADIALWARP_OUTPUT_FILE_TRACED set, writes that file twice (created, then replaced); run
/// under strace by the next test.
TEST(OutputFileWriter, StreamsByPositionThenReplacesOrWritesIntoTheTarget) {
  TemporaryFolder dir;
  const std::string replaced = dir.file("replaced.exr"), linked = dir.file("linked.exr");
  writeFile(replaced, "old");
  ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
  writeFile(linked, "old, with another name");
  // The second name sends this file down the in-place route, while replaced.exr is renamed over.
  // The loop below expects the same behaviour from both.
  ASSERT_EQ(link(linked.c_str(), dir.file("other-name").c_str()), 0);
  // Bytes by position: a header patched after the data, as TIFF and OpenEXR writers do.
  const auto stream = [](imagefile::OutputFileWriter &w) {
    // "HEAD----" fills bytes 0 to 7, "data" bytes 8 to 11, and "1234" then overwrites bytes 4 to
    // 7, giving "HEAD1234data".
    return w.writeAt(0, "HEAD----", 8) && w.writeAt(8, "data", 4) && w.writeAt(4, "1234", 4);
  };
  for (const std::string &path : {replaced, linked}) {
    SCOPED_TRACE(path);
    imagefile::OutputFileWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, error)) << error;
    ASSERT_TRUE(stream(w));
    char back[4] = {};
    // Reads back bytes that were written but not committed; they come from the writer, as the
    // target does not have them yet.
    EXPECT_EQ(w.readAt(4, back, 4), 4u);
    EXPECT_EQ(std::string(back, 4), "1234");
    // The size is where the furthest byte ends, 12, and not the 16 bytes handed over in the three
    // calls.
    EXPECT_EQ(w.size(), 12u);
    EXPECT_NE(readFile(path), "HEAD1234data") << "nothing is in place before the commit";
    ASSERT_TRUE(w.commit(error)) << error;
    EXPECT_EQ(readFile(path), "HEAD1234data");
  }
  struct stat info {};
  ASSERT_EQ(stat(replaced.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // The other name was never opened for writing, so finding the new data here proves that the link
  // was kept.
  EXPECT_EQ(readFile(dir.file("other-name")), "HEAD1234data");
  // Abandoned, or destroyed before its commit: the old file stays and nothing else is left.
  {
    imagefile::OutputFileWriter w;
    std::string error;
    ASSERT_TRUE(w.open(replaced, error)) << error;
    ASSERT_TRUE(stream(w));
    EXPECT_STRNE(imagefile::pendingTemporaryPath(), "");
    // The temporary file goes at once, while the writer object still exists; the next line checks
    // that it is no longer tracked.
    w.abandon();
    EXPECT_STREQ(imagefile::pendingTemporaryPath(), "");
  }
  {
    // Neither commit() nor abandon() is called: here it is the destructor at the end of the block
    // that must clean up.
    imagefile::OutputFileWriter w;
    std::string error;
    ASSERT_TRUE(w.open(replaced, error)) << error;
    ASSERT_TRUE(stream(w));
  }
  EXPECT_EQ(readFile(replaced), "HEAD1234data");
  EXPECT_EQ(dir.tree(), (std::vector<std::string>{"linked.exr", "other-name", "replaced.exr"}));
}

TEST(OutputFile, TracedWrite) {
  const char *path = std::getenv("RADIALWARP_OUTPUT_FILE_TRACED");
  if (path == nullptr)
    GTEST_SKIP() << "only run under strace by SyncsTheFileBeforeTheRenameAndTheFolderAfter";
  std::string error;
  // The first write may create the file and the second replaces it, so one trace covers both.
  ASSERT_TRUE(imagefile::writeOutputFile(path, "first", 5, error)) << error;
  ASSERT_TRUE(imagefile::writeOutputFile(path, "second", 6, error)) << error;
}

TEST(OutputFile, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
  if (access("/usr/bin/strace", X_OK) != 0)
    GTEST_FAIL()
        << "needs /usr/bin/strace: install the Debian package strace (tools/install-deps.sh)";
  TemporaryFolder dir("radialwarp_output_test");
  // The trace and the program's output lie in the same folder as the target. Opening them must not
  // be mistaken for the folder or a temporary file when the trace is read.
  const std::string target = dir.file("out.png");
  const std::string log = dir.file("trace");
  const std::string output = dir.file("output");
  // LeakSanitizer cannot run under a tracer; the traced run only needs its system calls.
  const std::string command =
      "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
      "RADIALWARP_OUTPUT_FILE_TRACED='" +
      target + "' /usr/bin/strace -qq -o '" + log +
      "' -e trace=openat,fsync,fdatasync,rename,renameat,renameat2,close /proc/" +
      std::to_string(getpid()) + "/exe --gtest_filter=OutputFile.TracedWrite >'" + output +
      "' 2>&1";
  // If the run failed and the trace is empty, strace could not attach, as in some containers, and
  // the test is skipped. A failure with a filled trace is a real one and is reported.
  const int status = std::system(command.c_str());
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && readFile(log).empty())
    GTEST_SKIP() << "strace cannot trace here (status " << status << "): " << readFile(output);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << readFile(output);

  // Per write: open of the temporary file (fd T), fsync(T), close(T), rename to the target, open
  // of the folder (fd F), fsync(F).
  std::ifstream in(log);
  std::string line;
  std::vector<std::string> events;
  std::map<std::string, std::string> opened; // descriptor -> what it was last opened on
  while (std::getline(in, line)) {
    // strace ends a line with the result, as in `openat(...) = 5`, so the text after the last "= "
    // is the new descriptor.
    const std::string fd = line.substr(line.rfind("= ") + 2);
    if (line.find("openat(") == 0 &&
        line.find(imagefile::kTemporaryNamePrefix) != std::string::npos) {
      opened[fd] = "temporary";
      events.push_back("open temporary");
    } else if (line.find("openat(") == 0 &&
               line.find("\"" + dir.path().string() + "\"") != std::string::npos) {
      opened[fd] = "folder";
      events.push_back("open folder");
    } else if (line.find("openat(") == 0) {
      // Descriptor numbers are used again after close(). Recording other files too stops a later
      // sync from being credited to whatever had the number before.
      opened[fd] = "other";
    } else if (line.find("fsync(") == 0 || line.find("fdatasync(") == 0) {
      // Cuts out what stands between the parentheses: `fsync(5)` gives "5", which is then looked
      // up among the opened descriptors.
      const std::string synced =
          line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1);
      events.push_back("sync " + opened[synced]);
    } else if (line.find("rename") == 0 && line.find(target) != std::string::npos) {
      events.push_back("rename");
    }
  }
  // Syncing before the rename keeps a crash from leaving the target's name on data that never
  // reached the disk. Syncing the folder afterwards makes the rename itself last.
  const std::vector<std::string> once = {"open temporary", "sync temporary", "rename",
                                         "open folder", "sync folder"};
  // TracedWrite writes two times, and creating must go through the same steps as replacing, so the
  // sequence is expected twice with nothing in between.
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(events, twice) << readFile(log);
}

} // namespace
