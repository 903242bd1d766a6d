#pragma once
// While it lives, no file grows past `bytes`: a write beyond fails with EFBIG,
// for root as for anyone, and SIGXFSZ, which would end the program, is
// ignored. A write that fails part-way, made to order.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit limit = old_;
        limit.rlim_cur = std::min(bytes, old_.rlim_max);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &oldSignal_);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::sigaction(SIGXFSZ, &oldSignal_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction oldSignal_ {};
};
