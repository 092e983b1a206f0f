#include "input/SerFile.h"

#include <unistd.h>

namespace corvane {

SerReader::~SerReader() { close(); }

void SerReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    header_ = {};
    frames_ = 0;
    topAligned_ = true;
}

}  // namespace corvane
