#include "HostKeyNotices.h"

HostKeyNotices &HostKeyNotices::instance()
{
    static HostKeyNotices notices;
    return notices;
}
