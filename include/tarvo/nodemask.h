/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/* Sets of memory nodes, and the node states the memory code keeps. */
#include <tarvo/types.h>
#include <tarvo/bitmap.h>
#include <tarvo/find.h>

#define NODES_SHIFT 10
#define MAX_NUMNODES (1 << NODES_SHIFT)
#ifndef NUMA_NO_NODE
#define NUMA_NO_NODE (-1)
#endif

typedef struct nodemask {
	unsigned long bits[BITS_TO_LONGS(MAX_NUMNODES)];
} nodemask_t;

enum node_states {
	N_POSSIBLE,
	N_ONLINE,
	N_NORMAL_MEMORY,
	N_HIGH_MEMORY = N_NORMAL_MEMORY,
	N_MEMORY,
	N_CPU,
	N_GENERIC_INITIATOR,
	NR_NODE_STATES
};

extern nodemask_t node_states[NR_NODE_STATES];
extern "C" unsigned int nr_node_ids;
extern unsigned int nr_online_nodes;

static inline void node_set(int node, nodemask_t *m) { __atomic_fetch_or(&m->bits[node / 64], 1UL << (node % 64), __ATOMIC_RELAXED); }
static inline void node_clear(int node, nodemask_t *m) { __atomic_fetch_and(&m->bits[node / 64], ~(1UL << (node % 64)), __ATOMIC_RELAXED); }
static inline bool node_isset(int node, const nodemask_t *m) { return node >= 0 && node < MAX_NUMNODES && (m->bits[node / 64] >> (node % 64)) & 1; }
static inline void nodes_clear(nodemask_t *m) { bitmap_zero(m->bits, MAX_NUMNODES); }
static inline int nodes_weight(const nodemask_t *m) { return (int)__bitmap_weight(m->bits, MAX_NUMNODES); }
static inline int next_node(int n, const nodemask_t *m) { return (int)find_next_bit(m->bits, MAX_NUMNODES, (unsigned long)(n + 1)); }
static inline int first_node(const nodemask_t *m) { return (int)find_first_bit(m->bits, MAX_NUMNODES); }
#define for_each_node_mask(node, mask) \
	for ((node) = first_node(&(mask)); (node) < MAX_NUMNODES; (node) = next_node((node), &(mask)))

static inline bool node_state(int node, enum node_states state) { return node_isset(node, &node_states[state]); }
static inline void node_set_state(int node, enum node_states state) { node_set(node, &node_states[state]); }
static inline void node_clear_state(int node, enum node_states state) { node_clear(node, &node_states[state]); }
static inline int num_node_state(enum node_states state) { return nodes_weight(&node_states[state]); }
#define for_each_node_state(node, state) for_each_node_mask((node), node_states[state])
#define for_each_node(node) for_each_node_state(node, N_POSSIBLE)
#define for_each_online_node(node) for_each_node_state(node, N_ONLINE)
static inline bool node_online(int nid) { return node_state(nid, N_ONLINE); }
static inline int first_online_node_id(void) { return first_node(&node_states[N_ONLINE]); }
#define first_online_node first_online_node_id()
static inline void node_set_online(int nid) { node_set_state(nid, N_ONLINE); nr_online_nodes = (unsigned int)num_node_state(N_ONLINE); }
static inline void node_set_offline(int nid) { node_clear_state(nid, N_ONLINE); nr_online_nodes = (unsigned int)num_node_state(N_ONLINE); }
