// SPDX-License-Identifier: GPL-2.0
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/host/host_layer.h"

#include <tarvo/string.h>
#include <tarvo/errno.h>
#include <tarvo/kernfs.h>
#include <tarvo/kobject.h>
#include <tarvo/slab.h>

namespace {

/* Objects of a test type log their release, with the name they still had. */
std::vector<std::string> released;

struct thing {
	struct kobject kobj;
	int payload;
};

void thing_release(struct kobject *kobj)
{
	released.push_back(kobject_name(kobj) ? kobject_name(kobj) : "(null)");
	kfree(container_of(kobj, struct thing, kobj));
}

const struct kobj_type thing_ktype = { .release = thing_release };

struct thing *new_thing()
{
	struct thing *t = (struct thing *)kzalloc(sizeof(*t), GFP_KERNEL);
	kobject_init(&t->kobj, &thing_ktype);
	return t;
}

bool in_sysfs(struct kobject *parent, const char *name)
{
	struct kernfs_node *kn = kernfs_find_and_get_ns(parent ? parent->sd : sysfs_root_kn, name, nullptr);
	kernfs_put(kn);
	return kn != nullptr;
}

class kobject_test : public ::testing::Test {
protected:
	void SetUp() override
	{
		host_reset_state();
		released.clear();
		host_take_log();
	}
};

TEST_F(kobject_test, names_and_paths)
{
	struct thing *devices = new_thing(), *system = new_thing(), *cpu = new_thing();
	ASSERT_EQ(kobject_add(&devices->kobj, nullptr, "devices"), 0);
	ASSERT_EQ(kobject_add(&system->kobj, &devices->kobj, "sys%s", "tem"), 0);
	ASSERT_EQ(kobject_add(&cpu->kobj, &system->kobj, "a/b"), 0);
	EXPECT_STREQ(kobject_name(&cpu->kobj), "a!b") << "a slash would make a path of the name";
	EXPECT_EQ(kobject_set_name(&cpu->kobj, nullptr), 0);
	EXPECT_STREQ(kobject_name(&cpu->kobj), "a!b");
	ASSERT_EQ(kobject_rename(&cpu->kobj, "cpu"), 0);
	EXPECT_TRUE(in_sysfs(&system->kobj, "cpu"));
	EXPECT_FALSE(in_sysfs(&system->kobj, "a!b"));

	char *path = kobject_get_path(&cpu->kobj, GFP_KERNEL);
	ASSERT_NE(path, nullptr);
	EXPECT_STREQ(path, "/devices/system/cpu");
	kfree(path);

	/* A rename onto a sibling's name, and of an object without parent, fail. */
	struct thing *other = new_thing();
	ASSERT_EQ(kobject_add(&other->kobj, &system->kobj, "other"), 0);
	EXPECT_EQ(kobject_rename(&other->kobj, "cpu"), -EEXIST);
	EXPECT_STREQ(kobject_name(&other->kobj), "other");
	EXPECT_EQ(kobject_rename(&devices->kobj, "devs"), -EINVAL);

	/* Move under another parent; the path follows. */
	ASSERT_EQ(kobject_move(&other->kobj, &devices->kobj), 0);
	EXPECT_TRUE(in_sysfs(&devices->kobj, "other"));
	EXPECT_FALSE(in_sysfs(&system->kobj, "other"));
	path = kobject_get_path(&other->kobj, GFP_KERNEL);
	EXPECT_STREQ(path, "/devices/other");
	kfree(path);

	/* The chain goes away from the leaves: each put releases exactly one. */
	kobject_put(&other->kobj);
	kobject_put(&cpu->kobj);
	EXPECT_EQ(released, (std::vector<std::string>{ "other", "cpu" }));
	kobject_put(&system->kobj);
	kobject_put(&devices->kobj);
	EXPECT_EQ(released.size(), 4u);
	EXPECT_FALSE(in_sysfs(nullptr, "devices"));

	/* An unnamed ancestor has no path. */
	struct thing *a = new_thing(), *b = new_thing();
	b->kobj.parent = &a->kobj;
	kobject_set_name(&b->kobj, "b");
	EXPECT_EQ(kobject_get_path(&b->kobj, GFP_KERNEL), nullptr);
	kobject_put(&b->kobj);
	kobject_put(&a->kobj);
}

TEST_F(kobject_test, last_put_deletes_releases_then_drops_the_parent)
{
	struct thing *parent = new_thing(), *child = new_thing();
	ASSERT_EQ(kobject_add(&parent->kobj, nullptr, "parent"), 0);
	ASSERT_EQ(kobject_add(&child->kobj, &parent->kobj, "child"), 0);
	EXPECT_EQ(kref_read(&parent->kobj.kref), 2u) << "the child holds its parent";
	kobject_put(&parent->kobj);
	EXPECT_TRUE(released.empty());
	/* The child still in sysfs: its last put deletes it, releases it with its
	 * name intact, then releases the parent in turn. */
	kobject_put(&child->kobj);
	EXPECT_EQ(released, (std::vector<std::string>{ "child", "parent" }));

	/* Never added: released, and no parent reference dropped. */
	released.clear();
	struct thing *p = new_thing(), *lone = new_thing();
	ASSERT_EQ(kobject_add(&p->kobj, nullptr, "p"), 0);
	lone->kobj.parent = &p->kobj;
	kobject_set_name(&lone->kobj, "lone");
	kobject_put(&lone->kobj);
	EXPECT_EQ(released, std::vector<std::string>{ "lone" });
	EXPECT_EQ(kref_read(&p->kobj.kref), 1u);
	kobject_put(&p->kobj);
}

TEST_F(kobject_test, same_name_twice_fails_and_still_releases_once)
{
	struct thing *a = new_thing(), *b = new_thing();
	ASSERT_EQ(kobject_add(&a->kobj, nullptr, "twin"), 0);
	EXPECT_EQ(kobject_add(&b->kobj, nullptr, "twin"), -EEXIST);
	EXPECT_NE(host_take_log().find("kobject_add_internal failed for twin with -EEXIST, don't try to register "
				       "things with the same name in the same directory."),
		  std::string::npos);
	EXPECT_FALSE(b->kobj.state_in_sysfs);
	kobject_put(&b->kobj);
	EXPECT_EQ(released, std::vector<std::string>{ "twin" });
	EXPECT_TRUE(in_sysfs(nullptr, "twin"));
	kobject_put(&a->kobj);

	/* An empty name, and an uninitialised object, are refused. */
	struct thing *e = new_thing();
	EXPECT_EQ(kobject_add(&e->kobj, nullptr, "%s", ""), -EINVAL);
	kobject_put(&e->kobj);
	struct kobject raw = {};
	EXPECT_EQ(kobject_add(&raw, nullptr, "raw"), -EINVAL);
	EXPECT_EQ(kobject_add(nullptr, nullptr, "x"), -EINVAL);
}

int filter_none(const struct kobject *kobj)
{
	return 0;
}

const struct kset_uevent_ops quiet_ops = { .filter = filter_none };

TEST_F(kobject_test, sets_hold_their_members)
{
	struct kset *set = kset_create_and_add("bus", nullptr, nullptr);
	ASSERT_NE(set, nullptr);
	struct thing *m = new_thing();
	m->kobj.kset = set;
	ASSERT_EQ(kobject_add(&m->kobj, nullptr, "member"), 0);
	EXPECT_EQ(m->kobj.parent, &set->kobj) << "no parent: the set is the parent";
	EXPECT_TRUE(in_sysfs(&set->kobj, "member"));
	EXPECT_EQ(kref_read(&set->kobj.kref), 3u) << "one for the set, one as parent, one as member";

	struct kobject *found = kset_find_obj(set, "member");
	EXPECT_EQ(found, &m->kobj);
	EXPECT_EQ(kref_read(&m->kobj.kref), 2u);
	kobject_put(found);
	EXPECT_EQ(kset_find_obj(set, "nobody"), nullptr);

	EXPECT_EQ(kobject_uevent(&m->kobj, KOBJ_ADD), 0);
	EXPECT_TRUE(m->kobj.state_add_uevent_sent);
	kobject_del(&m->kobj);
	EXPECT_TRUE(m->kobj.state_remove_uevent_sent) << "deletion of an announced object announces it gone";
	EXPECT_FALSE(in_sysfs(&set->kobj, "member"));
	EXPECT_TRUE(list_empty(&set->list));
	EXPECT_EQ(kref_read(&set->kobj.kref), 1u);
	kobject_put(&m->kobj);
	kset_unregister(set);
	EXPECT_FALSE(in_sysfs(nullptr, "bus"));

	/* A filtering set sends nothing and the object is not marked announced. */
	struct kset *quiet = kset_create_and_add("quiet", &quiet_ops, nullptr);
	ASSERT_NE(quiet, nullptr);
	struct thing *q = new_thing();
	q->kobj.kset = quiet;
	ASSERT_EQ(kobject_add(&q->kobj, nullptr, "q"), 0);
	EXPECT_EQ(kobject_uevent(&q->kobj, KOBJ_ADD), 0);
	EXPECT_FALSE(q->kobj.state_add_uevent_sent);
	kobject_put(&q->kobj);
	kset_unregister(quiet);

	/* No set anywhere above: no event. */
	struct thing *orphan = new_thing();
	ASSERT_EQ(kobject_add(&orphan->kobj, nullptr, "orphan"), 0);
	EXPECT_EQ(kobject_uevent(&orphan->kobj, KOBJ_CHANGE), -EINVAL);
	kobject_put(&orphan->kobj);
}

TEST_F(kobject_test, created_objects_and_the_namespace_registry)
{
	struct kobject *k = kobject_create_and_add("firmware", nullptr);
	ASSERT_NE(k, nullptr);
	EXPECT_EQ(kobject_create_and_add("firmware", nullptr), nullptr);
	EXPECT_NE(host_take_log().find("kobject_create_and_add: kobject_add error: -17"), std::string::npos);
	kobject_put(k);

	static const struct kobj_ns_type_operations none = { .type = KOBJ_NS_TYPE_NONE };
	static const struct kobj_ns_type_operations beyond = { .type = KOBJ_NS_TYPES };
	static const struct kobj_ns_type_operations net = { .type = KOBJ_NS_TYPE_NET };
	EXPECT_EQ(kobj_ns_type_register(&none), -EINVAL);
	EXPECT_EQ(kobj_ns_type_register(&beyond), -EINVAL);
	EXPECT_FALSE(kobj_ns_type_registered(KOBJ_NS_TYPE_NET));
	EXPECT_TRUE(kobj_ns_current_may_mount(KOBJ_NS_TYPE_NET)) << "unregistered types may mount";
	EXPECT_EQ(kobj_ns_grab_current(KOBJ_NS_TYPE_NET), nullptr);
	EXPECT_EQ(kobj_ns_type_register(&net), 0);
	EXPECT_EQ(kobj_ns_type_register(&net), -EBUSY);
	EXPECT_TRUE(kobj_ns_type_registered(KOBJ_NS_TYPE_NET));
}

TEST_F(kobject_test, event_variables_fill_to_the_last_byte)
{
	struct kobj_uevent_env *env = (struct kobj_uevent_env *)kzalloc(sizeof(*env), GFP_KERNEL);
	std::string big(UEVENT_BUFFER_SIZE - 1 - 2, 'x');
	EXPECT_EQ(add_uevent_var(env, "A=%s", big.c_str()), 0) << "text and NUL exactly fill the buffer";
	EXPECT_EQ(env->buflen, UEVENT_BUFFER_SIZE);
	EXPECT_EQ(add_uevent_var(env, "%s", ""), -ENOMEM);

	memset(env, 0, sizeof(*env));
	big.push_back('x');
	EXPECT_EQ(add_uevent_var(env, "A=%s", big.c_str()), -ENOMEM);
	EXPECT_EQ(env->envp_idx, 0);
	EXPECT_NE(host_take_log().find("add_uevent_var: buffer size too small"), std::string::npos);

	memset(env, 0, sizeof(*env));
	for (int i = 0; i < UEVENT_NUM_ENVP; i++)
		ASSERT_EQ(add_uevent_var(env, "K%d=1", i), 0);
	EXPECT_EQ(add_uevent_var(env, "ONE=MORE"), -ENOMEM);
	EXPECT_NE(host_take_log().find("add_uevent_var: too many keys"), std::string::npos);
	kfree(env);
}

} // namespace
