# QEMU boot tests
