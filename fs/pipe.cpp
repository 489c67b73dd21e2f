// SPDX-License-Identifier: GPL-2.0
/* Pipe buffers at their least: what the iterators that fill pipes need. */
#include <tarvo/kernel.h>
#include <tarvo/pipe_fs_i.h>
#include <tarvo/mm_types.h>

static void anon_pipe_buf_release(struct pipe_inode_info *pipe, struct pipe_buffer *buf)
{
	put_page(buf->page);
}

static void page_cache_pipe_buf_release(struct pipe_inode_info *pipe, struct pipe_buffer *buf)
{
	put_page(buf->page);
}

const struct pipe_buf_operations default_pipe_buf_ops = { nullptr, anon_pipe_buf_release, nullptr, nullptr };
const struct pipe_buf_operations page_cache_pipe_buf_ops = { nullptr, page_cache_pipe_buf_release, nullptr, nullptr };
