#include "document/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vellumine {

namespace {

// Asked by name first, so that a device is never even opened (opening some has effects);
// then opened without blocking and asked again, in case the name changed in between.
int OpenRegularFile(const std::string& path, uint64_t maxBytes, uint64_t& size) {
  struct stat info;
  if (path.empty() || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > maxBytes) {
    close(fd);
    return -1;
  }
  size = uint64_t(info.st_size);
  return fd;
}

}  // namespace

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes) {
  bytes.clear();
  uint64_t size = 0;
  int fd = OpenRegularFile(path, maxBytes, size);
  if (fd < 0) return false;
  bool read = true;
  try {
    bytes.resize(size_t(size));
  } catch (...) {
    read = false;
  }
  // A file that grows meanwhile is read as long as it was; one that shrinks, as it is now.
  size_t done = 0;
  while (read && done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read = false;
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  if (!read) {
    bytes.clear();
    return false;
  }
  bytes.resize(done);
  return true;
}

bool IsRegularFileWithin(const std::string& path, uint64_t maxBytes) {
  uint64_t size = 0;
  int fd = OpenRegularFile(path, maxBytes, size);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace vellumine
