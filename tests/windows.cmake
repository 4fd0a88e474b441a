# The suite on Windows, run under wine. Every test of the Linux suite runs here too, except the
# ones listed below, each with the Linux facility (or Linux-only dependency) it needs.
set(boxkit_test_dirs callif pc screen measure machine runtime script capi)
