// libFuzzer target for the list-file reader. Whatever the bytes, reading must
// end in a result (no crash, leak or undefined behaviour), and a list that was
// read must survive being written and read again unchanged.
#include "engine/ByteSource.h"
#include "engine/ListArchive.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemoryByteSource source(reinterpret_cast<const char *>(data), qint64(size));
    const auto result = ListArchive::read(source);
    if (result.status != ListArchive::ReadResult::Status::Loaded)
        return 0;
    const auto bytes = ListArchive::write(*result.list);
    if (!bytes)
        std::abort();
    MemoryByteSource again(*bytes);
    const auto reread = ListArchive::read(again);
    if (reread.status != ListArchive::ReadResult::Status::Loaded || !reread.list->sameContent(*result.list))
        std::abort();
    return 0;
}
