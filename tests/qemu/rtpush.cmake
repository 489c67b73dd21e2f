# Real-time and deadline push/pull, migration-disabled sections and the
# scheduler's hot-plug steps, on four processors (one processor only prints
# skip lines). A processor that went down with tasks left on it is a failure.
tarvo_ktest_variant(rtpush smp4 --smp 4 --forbid "Dying CPU not properly vacated")

# Under instruction counting every push and pull lands within a tick.
tarvo_boot_test(rtpush_moves_within_a_tick_under_instruction_counting
  --icount --smp 4 --append "console=ttyS0 rtpush_ktest_strict=1" --ktest rtpush
  --forbid "Dying CPU not properly vacated")

# Over two nodes a push prefers the task's own node.
tarvo_ktest_variant(rtpush numa --mem 512M --smp 4
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m0,size=256M
  --qemu-arg=-object --qemu-arg=memory-backend-ram,id=m1,size=256M
  --qemu-arg=-numa --qemu-arg=node,memdev=m0,cpus=0-1,nodeid=0
  --qemu-arg=-numa --qemu-arg=node,memdev=m1,cpus=2-3,nodeid=1
  --forbid "Dying CPU not properly vacated")
