# Memory leftovers: isolation and contiguous ranges, compaction, DMA pools,
# commit accounting and boot-time remapping.
