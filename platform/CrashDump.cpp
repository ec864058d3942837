#include "platform/CrashDump.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace bh::platform {
namespace {

constexpr size_t kStackLimit = 64 * 1024;
constexpr uintptr_t kPage = 4096;

void PutLE(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = uint8_t(value >> (8 * i));
}

// A record whose length is patched once its content has been written.
class Record {
 public:
  Record(int fd, CrashDumpRecord type) : fd_(fd) {
    start_ = lseek(fd, 0, SEEK_CUR);
    uint8_t head[16] = {};
    PutLE(head, uint32_t(type), 4);
    ok_ = start_ >= 0 && WriteAll(fd, head, sizeof head);
  }
  bool Write(const void* data, size_t size) {
    if (ok_ && !WriteAll(fd_, data, size)) ok_ = false;
    return ok_;
  }
  bool Close() {
    if (!ok_) return false;
    const off_t end = lseek(fd_, 0, SEEK_CUR);
    if (end < 0) return false;
    uint8_t length[8];
    PutLE(length, uint64_t(end - start_ - 16), 8);
    return lseek(fd_, start_ + 8, SEEK_SET) >= 0 && WriteAll(fd_, length, 8) && lseek(fd_, end, SEEK_SET) >= 0;
  }

 private:
  int fd_;
  off_t start_;
  bool ok_;
};

bool WriteCrashRecord(int fd, const CrashContext& context) {
  uint8_t data[32];
  PutLE(data, uint32_t(context.signal), 4);
  PutLE(data + 4, uint32_t(context.code), 4);
  PutLE(data + 8, uint32_t(getpid()), 4);
  PutLE(data + 12, uint32_t(syscall(SYS_gettid)), 4);
  PutLE(data + 16, context.faultAddress, 8);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  PutLE(data + 24, uint64_t(now.tv_sec), 8);
  Record record(fd, CrashDumpRecord::Crash);
  record.Write(data, sizeof data);
  return record.Close();
}

// The registers as 8-byte words, and the stack pointer among them.
size_t ReadRegisters(const void* machineContext, uint64_t* words, size_t capacity, uintptr_t& stackPointer) {
  stackPointer = 0;
  if (!machineContext) return 0;
  const auto* uc = static_cast<const ucontext_t*>(machineContext);
  size_t count = 0;
#if defined(__x86_64__)
  for (int i = 0; i < NGREG && count < capacity; ++i) words[count++] = uint64_t(uc->uc_mcontext.gregs[i]);
  stackPointer = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  for (int i = 0; i < 31 && count < capacity; ++i) words[count++] = uc->uc_mcontext.regs[i];
  if (count + 3 <= capacity) {
    words[count++] = uc->uc_mcontext.sp;
    words[count++] = uc->uc_mcontext.pc;
    words[count++] = uc->uc_mcontext.pstate;
  }
  stackPointer = uintptr_t(uc->uc_mcontext.sp);
#else
  (void)uc;
  (void)words;
  (void)capacity;
#endif
  return count;
}

bool WriteRegisterRecord(int fd, const uint64_t* words, size_t count) {
  Record record(fd, CrashDumpRecord::Registers);
  for (size_t i = 0; i < count; ++i) {
    uint8_t word[8];
    PutLE(word, words[i], 8);
    record.Write(word, 8);
  }
  return record.Close();
}

// Stack bytes are written straight from memory: the kernel checks the
// source, so an unreadable page ends the record with EFAULT instead of
// faulting inside the handler. The system call is made directly so that no
// interposed write (a sanitizer's) inspects the crashed thread's stack.
bool WriteStackRecord(int fd, uintptr_t stackPointer) {
  Record record(fd, CrashDumpRecord::Stack);
  uint8_t start[8];
  PutLE(start, stackPointer, 8);
  record.Write(start, 8);
  uintptr_t at = stackPointer;
  const uintptr_t end = stackPointer + kStackLimit;
  while (stackPointer != 0 && at < end) {
    const uintptr_t pageEnd = (at | (kPage - 1)) + 1;
    const size_t chunk = size_t((pageEnd < end ? pageEnd : end) - at);
    const ssize_t written = syscall(SYS_write, fd, reinterpret_cast<const void*>(at), chunk);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    at += size_t(written);
    if (size_t(written) < chunk) break;
  }
  return record.Close();
}

bool WriteMapsRecord(int fd) {
  Record record(fd, CrashDumpRecord::Maps);
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(maps, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      if (!record.Write(buffer, size_t(got))) break;
    }
    close(maps);
  }
  return record.Close();
}

}  // namespace

bool WriteCrashDump(int fd, const CrashContext& context) noexcept {
  if (!WriteAll(fd, kCrashDumpMagic, sizeof kCrashDumpMagic)) return false;
  uint64_t words[64];
  uintptr_t stackPointer = 0;
  const size_t count = ReadRegisters(context.machineContext, words, 64, stackPointer);
  bool ok = WriteCrashRecord(fd, context);
  ok = WriteRegisterRecord(fd, words, count) && ok;
  ok = WriteStackRecord(fd, stackPointer) && ok;
  ok = WriteMapsRecord(fd) && ok;
  uint8_t end[16] = {};
  return WriteAll(fd, end, sizeof end) && ok;
}

}  // namespace bh::platform
