// A busy disk beside a benchmark, as another program on a shared disk makes it: a child
// process that writes a file in the working folder and syncs it, again and again, until
// it is stopped, the benchmark ends or its time is up. It rewrites the same few megabytes,
// so it takes no more room than that. Its syncs are counted with the longest one, which
// says how busy the disk was.
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>

namespace vm::bench {

class DiskWriter {
 public:
  explicit DiskWriter(const QString& path, std::chrono::seconds most = std::chrono::seconds(1800)) {
    void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    counts_ = new (shared) Counts;
    // Everything the child needs is made before the fork: it only makes system calls.
    const QByteArray file = QFile::encodeName(path);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) run(file.constData(), parent, most, counts_);
    if (pid_ < 0) return;
    // The first sync has ended: the disk is busy from here on.
    while (counts_->syncs.load() == 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) ::usleep(1000);
  }
  ~DiskWriter() {
    stop();
    if (counts_) ::munmap(counts_, sizeof(Counts));
  }
  DiskWriter(const DiskWriter&) = delete;
  DiskWriter& operator=(const DiskWriter&) = delete;

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The syncs so far and the longest, in milliseconds.
  std::uint64_t syncs() const { return counts_ ? counts_->syncs.load() : 0; }
  double longest_sync() const { return counts_ ? double(counts_->longest_ns.load()) / 1e6 : 0; }

 private:
  struct Counts {
    std::atomic<std::uint64_t> syncs{0};
    std::atomic<std::uint64_t> longest_ns{0};
  };
  static constexpr off_t kSpan = off_t(32) << 20;
  static constexpr std::size_t kBlock = std::size_t(1) << 20;

  static std::uint64_t now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec);
  }

  [[noreturn]] static void run(const char* file, pid_t parent, std::chrono::seconds most, Counts* counts) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    ::alarm(unsigned(most.count()));
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) ::_exit(1);
    static char block[kBlock];
    for (std::uint64_t round = 0;; ++round) {
      for (std::size_t i = 0; i < kBlock; i += 512) block[i] = char(round + i);
      if (::pwrite(fd, block, kBlock, off_t(round * kBlock) % kSpan) < 0) ::_exit(1);
      const std::uint64_t a = now_ns();
      ::fdatasync(fd);
      const std::uint64_t took = now_ns() - a;
      if (took > counts->longest_ns.load()) counts->longest_ns.store(took);
      counts->syncs.fetch_add(1);
    }
  }

  Counts* counts_ = nullptr;
  pid_t pid_ = -1;
};

}  // namespace vm::bench
