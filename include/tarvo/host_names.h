/* SPDX-License-Identifier: GPL-2.0 */
/* Only seen by host builds. Kernel symbols whose names clash with the host
 * C library are given a prefix there. Host test sources include every
 * standard header before any kernel header. */
#pragma once
#define memcpy tarvo_memcpy
#define memmove tarvo_memmove
#define memset tarvo_memset
#define memcmp tarvo_memcmp
#define memchr tarvo_memchr
#define memscan tarvo_memscan
#define bcmp tarvo_bcmp
#define strlen tarvo_strlen
#define strnlen tarvo_strnlen
#define strcmp tarvo_strcmp
#define strncmp tarvo_strncmp
#define strcasecmp tarvo_strcasecmp
#define strncasecmp tarvo_strncasecmp
#define strcpy tarvo_strcpy
#define stpcpy tarvo_stpcpy
#define strncpy tarvo_strncpy
#define strcat tarvo_strcat
#define strncat tarvo_strncat
#define strlcpy tarvo_strlcpy
#define strlcat tarvo_strlcat
#define strchr tarvo_strchr
#define strrchr tarvo_strrchr
#define strchrnul tarvo_strchrnul
#define strstr tarvo_strstr
#define strnstr tarvo_strnstr
#define strpbrk tarvo_strpbrk
#define strsep tarvo_strsep
#define strspn tarvo_strspn
#define strcspn tarvo_strcspn
#define strdup tarvo_strdup
#define strndup tarvo_strndup
#define sprintf tarvo_sprintf
#define snprintf tarvo_snprintf
#define vsprintf tarvo_vsprintf
#define vsnprintf tarvo_vsnprintf
#define sscanf tarvo_sscanf
#define vsscanf tarvo_vsscanf
#define sort tarvo_sort
#define bsearch tarvo_bsearch
#define panic tarvo_panic
#define _printk tarvo__printk
#define kmalloc tarvo_kmalloc
#define kzalloc tarvo_kzalloc
#define kfree tarvo_kfree
#define abs tarvo_abs
#define int_sqrt tarvo_int_sqrt
#define ffs tarvo_ffs
#define sched_param tarvo_sched_param
#define sched_setscheduler tarvo_sched_setscheduler
#define sched_setaffinity tarvo_sched_setaffinity
#define sched_getaffinity tarvo_sched_getaffinity
#define sched_setattr tarvo_sched_setattr
#define sched_attr tarvo_sched_attr
