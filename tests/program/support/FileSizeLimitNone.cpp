// Windows has no file size limit per process.
#include "FileSizeLimit.h"

FileSizeLimit::FileSizeLimit(qint64) {}

FileSizeLimit::~FileSizeLimit() = default;
