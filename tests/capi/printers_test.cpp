// A host PC's printers through the C interface come from the source asked for, and from no
// other: the print system's queues (a private scheduler named by CUPS_SERVER, as cupsd's own
// clients find it), or the parallel ports, of which a test machine has none.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "boxkit.h"
#include "support/scheduler.hpp"

namespace boxkit {
namespace {

struct PcDeleter {
    void operator()(boxkit_pc* pc) const noexcept { boxkit_pc_free(pc); }
};

int isprn(boxkit_pc* pc, int printer) {
    const boxkit_arg n = boxkit_by_value(boxkit_int(printer));
    boxkit_value r = boxkit_nil();
    EXPECT_EQ(boxkit_call(pc, "ISPRN", &n, 1, &r), BOXKIT_OK) << boxkit_last_error();
    return r.type == BOXKIT_LOGICAL ? r.u.logical : -1;
}

TEST(CapiPrinters, AHostPcAnswersIsprnFromTheSourceAskedFor) {
    if (const std::string why = test::schedulerMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* port : {"/dev/lp0", "/dev/lp1", "/dev/lp2"})
        if (::access(port, F_OK) == 0) GTEST_SKIP() << port << " exists: the parallel ports would answer";
    test::Scheduler scheduler;
    scheduler.addQueue("ready", "file:///dev/null");
    ::setenv("CUPS_SERVER", scheduler.socket().c_str(), 1);
    boxkit_pc* raw = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_HOST, &raw), BOXKIT_OK) << boxkit_last_error();
    const std::unique_ptr<boxkit_pc, PcDeleter> pc(raw);
    EXPECT_EQ(isprn(pc.get(), 0), 1) << "a host PC's printers are the print system's by default";
    ASSERT_EQ(boxkit_pc_use_host_printers(pc.get(), BOXKIT_PRINTERS_LP), BOXKIT_OK);
    EXPECT_EQ(isprn(pc.get(), 0), 0) << "the parallel ports: none here";
    ASSERT_EQ(boxkit_pc_use_host_printers(pc.get(), BOXKIT_PRINTERS_CUPS), BOXKIT_OK);
    EXPECT_EQ(isprn(pc.get(), 0), 1) << "the print system again";
    ::unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace boxkit
