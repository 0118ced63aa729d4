#include "DescriptorLimit.h"

#include <algorithm>
#include <climits>

#include <dirent.h>
#include <sys/resource.h>

void DescriptorLimit::raiseSoftToHard()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return;
    // An unlimited hard limit can be refused (above fs.nr_open): the most
    // a process may have then.
    for (rlim_t step = limit.rlim_max / 2; step > limit.rlim_cur; step /= 2) {
        raised.rlim_cur = step;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            return;
    }
}

int DescriptorLimit::available()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT_MAX))
        return INT_MAX;
    int open = 0;
    if (DIR *dir = ::opendir("/proc/self/fd")) {
        while (const dirent *entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ++open;
        }
        ::closedir(dir);
        --open; // the directory's own
    }
    return std::max(int(limit.rlim_cur) - open, 0);
}

int DescriptorLimit::probesAllowed(int wanted)
{
    return probesAllowed(wanted, available());
}

int DescriptorLimit::probesAllowed(int wanted, int availableNow)
{
    return std::max(1, std::min(wanted, availableNow - reserve));
}
