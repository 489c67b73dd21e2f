/* SPDX-License-Identifier: GPL-2.0 */
#pragma once
/*
 * Debug messages switched per call site. Each pr_debug() site owns a small
 * descriptor; a site prints only while its print flag is set. Sites start
 * off, except those declared with pr_debug_default_on(). Queries switch them
 * at run time ("dyndbg=" at boot, the control file, module parameters).
 */
#include <tarvo/types.h>
#include <tarvo/compiler.h>
#include <tarvo/list.h>

#define _DPRINTK_FLAGS_NONE 0
#define _DPRINTK_FLAGS_PRINT (1 << 0)
#define _DPRINTK_FLAGS_INCL_MODNAME (1 << 1)
#define _DPRINTK_FLAGS_INCL_FUNCNAME (1 << 2)
#define _DPRINTK_FLAGS_INCL_LINENO (1 << 3)
#define _DPRINTK_FLAGS_INCL_TID (1 << 4)
#define _DPRINTK_FLAGS_INCL_ANY \
	(_DPRINTK_FLAGS_INCL_MODNAME | _DPRINTK_FLAGS_INCL_FUNCNAME | _DPRINTK_FLAGS_INCL_LINENO | \
	 _DPRINTK_FLAGS_INCL_TID)

/* A site that belongs to no class. */
#define _DPRINTK_CLASS_DFLT 63

struct _ddebug {
	const char *modname;
	const char *function;
	const char *filename;
	const char *format;
	unsigned int lineno : 18;
	unsigned int class_id : 6;
	unsigned int flags : 8;
} __aligned(8);

enum class_map_type {
	DD_CLASS_TYPE_DISJOINT_BITS,
	DD_CLASS_TYPE_LEVEL_NUM,
	DD_CLASS_TYPE_DISJOINT_NAMES,
	DD_CLASS_TYPE_LEVEL_NAMES,
};

struct ddebug_class_map {
	struct list_head link;
	void *mod;
	const char *mod_name;
	const char **class_names;
	const int length;
	const int base;
	enum class_map_type map_type;
};

struct _ddebug_info {
	struct _ddebug *descs;
	struct ddebug_class_map *classes;
	unsigned int num_descs;
	unsigned int num_classes;
};

int ddebug_add_module(struct _ddebug_info *di, const char *modname);
int ddebug_remove_module(const char *mod_name);
int ddebug_exec_queries(char *query, const char *modname);
ssize_t ddebug_proc_write_text(const char *buf, size_t len);
int ddebug_site_line(char *buf, size_t size, const char *mod_name, const struct _ddebug *dp);
int ddebug_dyndbg_module_param_cb(char *param, char *val, const char *module);

/* A driver's debug classes as one module parameter: a bit mask or a level. */
struct ddebug_class_param {
	union {
		unsigned long *bits;
		unsigned int *lvl;
	};
	char flags[8];
	const struct ddebug_class_map *map;
};

struct kernel_param;
int param_set_dyndbg_classes(const char *instr, const struct kernel_param *kp);
int param_get_dyndbg_classes(char *buffer, const struct kernel_param *kp);
extern const struct kernel_param_ops param_ops_dyndbg_classes;

extern "C" __printf(2, 3) void __dynamic_pr_debug(struct _ddebug *descriptor, const char *fmt, ...);

struct device;
struct net_device;
struct ib_device;
extern "C" __printf(3, 4) void __dynamic_dev_dbg(struct _ddebug *descriptor, const struct device *dev,
						 const char *fmt, ...);
extern "C" __printf(3, 4) void __dynamic_netdev_dbg(struct _ddebug *descriptor, const struct net_device *dev,
						    const char *fmt, ...);
extern "C" __printf(3, 4) void __dynamic_ibdev_dbg(struct _ddebug *descriptor, const struct ib_device *ibdev,
						   const char *fmt, ...);

/* One call site: its descriptor, and the call when the site prints. */
#define __dynamic_debug_call(flags0, func, fmt, ...) \
	do { \
		static struct _ddebug __aligned(8) __section("__dyndbg") __ddebug_site = { \
			KBUILD_MODNAME, __func__, __FILE__, fmt, __LINE__, _DPRINTK_CLASS_DFLT, flags0 }; \
		if (unlikely(__ddebug_site.flags & _DPRINTK_FLAGS_PRINT)) \
			func(&__ddebug_site, ##__VA_ARGS__); \
	} while (0)

#define __dynamic_debug_site(flags0, fmt, ...) \
	__dynamic_debug_call(flags0, __dynamic_pr_debug, fmt, fmt, ##__VA_ARGS__)
#define dynamic_dev_dbg(dev, fmt, ...) \
	__dynamic_debug_call(_DPRINTK_FLAGS_NONE, __dynamic_dev_dbg, fmt, dev, fmt, ##__VA_ARGS__)
#define dynamic_netdev_dbg(dev, fmt, ...) \
	__dynamic_debug_call(_DPRINTK_FLAGS_NONE, __dynamic_netdev_dbg, fmt, dev, fmt, ##__VA_ARGS__)
#define dynamic_ibdev_dbg(dev, fmt, ...) \
	__dynamic_debug_call(_DPRINTK_FLAGS_NONE, __dynamic_ibdev_dbg, fmt, dev, fmt, ##__VA_ARGS__)
#define dev_dbg(dev, fmt, ...) dynamic_dev_dbg(dev, fmt, ##__VA_ARGS__)
#define netdev_dbg(dev, fmt, ...) dynamic_netdev_dbg(dev, fmt, ##__VA_ARGS__)
#define ibdev_dbg(dev, fmt, ...) dynamic_ibdev_dbg(dev, fmt, ##__VA_ARGS__)

#ifndef KBUILD_MODNAME
#define KBUILD_MODNAME "tarvo"
#endif
