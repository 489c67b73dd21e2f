// SPDX-License-Identifier: GPL-2.0
/*
 * Managed resources, at their least: a record is a header and the data
 * the caller sees; records hang on their device in registration order and
 * are released newest first. One lock serves every device.
 */
#include <tarvo/devres.h>
#include <tarvo/device.h>
#include <tarvo/bug.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/slab.h>
#include <tarvo/spinlock.h>
#include <tarvo/string.h>
#include <tarvo/sprintf.h>

struct devres {
	struct list_head entry;
	dr_release_t release;
	/* The caller's data, aligned for any type. */
	alignas(16) u8 data[];
};

static DEFINE_SPINLOCK(devres_lock);

static struct devres *to_dr(void *res)
{
	return (struct devres *)((u8 *)res - __builtin_offsetof(struct devres, data));
}

/* Devices are often made zeroed: their list starts on first use. */
static struct list_head *head_of(struct device *dev)
{
	if (!dev->devres_head.next)
		INIT_LIST_HEAD(&dev->devres_head);
	return &dev->devres_head;
}

void *devres_alloc_node(dr_release_t release, size_t size, gfp_t gfp, int nid)
{
	if (size > SIZE_MAX - sizeof(struct devres))
		return nullptr;
	struct devres *dr = (struct devres *)kmalloc_node(sizeof(*dr) + size, gfp | __GFP_ZERO, nid);
	if (!dr)
		return nullptr;
	INIT_LIST_HEAD(&dr->entry);
	dr->release = release;
	return dr->data;
}

void devres_free(void *res)
{
	if (!res)
		return;
	struct devres *dr = to_dr(res);
	BUG_ON(!list_empty(&dr->entry));
	kfree(dr);
}

void devres_add(struct device *dev, void *res)
{
	struct devres *dr = to_dr(res);
	spin_lock(&devres_lock);
	list_add_tail(&dr->entry, head_of(dev));
	spin_unlock(&devres_lock);
}

static struct devres *find_dr(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	struct list_head *head = head_of(dev);
	/* Newest first. */
	for (struct list_head *pos = head->prev; pos != head; pos = pos->prev) {
		struct devres *dr = list_entry(pos, struct devres, entry);
		if (dr->release != release)
			continue;
		if (match && !match(dev, dr->data, match_data))
			continue;
		return dr;
	}
	return nullptr;
}

void *devres_find(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	spin_lock(&devres_lock);
	struct devres *dr = find_dr(dev, release, match, match_data);
	spin_unlock(&devres_lock);
	return dr ? dr->data : nullptr;
}

/* The existing record of that kind, or new_res added; new_res is freed if unused. */
void *devres_get(struct device *dev, void *new_res, dr_match_t match, void *match_data)
{
	struct devres *new_dr = to_dr(new_res);
	spin_lock(&devres_lock);
	struct devres *dr = find_dr(dev, new_dr->release, match, match_data);
	if (!dr) {
		list_add_tail(&new_dr->entry, head_of(dev));
		dr = new_dr;
		new_res = nullptr;
	}
	spin_unlock(&devres_lock);
	devres_free(new_res);
	return dr->data;
}

void *devres_remove(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	spin_lock(&devres_lock);
	struct devres *dr = find_dr(dev, release, match, match_data);
	if (dr)
		list_del_init(&dr->entry);
	spin_unlock(&devres_lock);
	return dr ? dr->data : nullptr;
}

int devres_destroy(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	void *res = devres_remove(dev, release, match, match_data);
	if (unlikely(!res))
		return -ENOENT;
	devres_free(res);
	return 0;
}

int devres_release(struct device *dev, dr_release_t release, dr_match_t match, void *match_data)
{
	void *res = devres_remove(dev, release, match, match_data);
	if (unlikely(!res))
		return -ENOENT;
	release(dev, res);
	devres_free(res);
	return 0;
}

int devres_release_all(struct device *dev)
{
	int count = 0;
	for (;;) {
		spin_lock(&devres_lock);
		struct list_head *head = head_of(dev);
		if (list_empty(head)) {
			spin_unlock(&devres_lock);
			return count;
		}
		struct devres *dr = list_last_entry(head, struct devres, entry);
		list_del_init(&dr->entry);
		spin_unlock(&devres_lock);
		dr->release(dev, dr->data);
		kfree(dr);
		count++;
	}
}

/* Memory and strings that live as long as the device's managed resources. */
static void devm_kmalloc_release(struct device *dev, void *res)
{
}

void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp)
{
	void *p = devres_alloc_node(devm_kmalloc_release, size, gfp, dev_to_node(dev));
	if (p)
		devres_add(dev, p);
	return p;
}

char *devm_kstrdup(struct device *dev, const char *s, gfp_t gfp)
{
	if (!s)
		return nullptr;
	size_t len = strlen(s) + 1;
	char *buf = (char *)devm_kmalloc(dev, len, gfp);
	if (buf)
		memcpy(buf, s, len);
	return buf;
}

char *devm_kvasprintf(struct device *dev, gfp_t gfp, const char *fmt, va_list ap)
{
	va_list aq;
	va_copy(aq, ap);
	unsigned int len = vsnprintf(nullptr, 0, fmt, aq);
	va_end(aq);
	char *p = (char *)devm_kmalloc(dev, len + 1, gfp);
	if (!p)
		return nullptr;
	vsnprintf(p, len + 1, fmt, ap);
	return p;
}

char *devm_kasprintf(struct device *dev, gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	char *p = devm_kvasprintf(dev, gfp, fmt, ap);
	va_end(ap);
	return p;
}
