// SPDX-License-Identifier: GPL-2.0
/*
 * Symbolic names of error numbers, as %pe prints them. Each text carries a
 * leading '-' so that a negative number prints with its sign and a
 * positive one by skipping it.
 */
#include <tarvo/kernel.h>
#include <tarvo/errname.h>

namespace {

template <unsigned int N> struct name_table {
	const char *name[N];
};

struct errname_entry {
	unsigned int err;
	const char *name;
};

#define E(num, sym) { num, "-" #sym }

constexpr errname_entry low_names[] = {
	E(1, EPERM),
	E(2, ENOENT),
	E(3, ESRCH),
	E(4, EINTR),
	E(5, EIO),
	E(6, ENXIO),
	E(7, E2BIG),
	E(8, ENOEXEC),
	E(9, EBADF),
	E(10, ECHILD),
	E(11, EAGAIN),
	E(12, ENOMEM),
	E(13, EACCES),
	E(14, EFAULT),
	E(15, ENOTBLK),
	E(16, EBUSY),
	E(17, EEXIST),
	E(18, EXDEV),
	E(19, ENODEV),
	E(20, ENOTDIR),
	E(21, EISDIR),
	E(22, EINVAL),
	E(23, ENFILE),
	E(24, EMFILE),
	E(25, ENOTTY),
	E(26, ETXTBSY),
	E(27, EFBIG),
	E(28, ENOSPC),
	E(29, ESPIPE),
	E(30, EROFS),
	E(31, EMLINK),
	E(32, EPIPE),
	E(33, EDOM),
	E(34, ERANGE),
	E(35, EDEADLK),
	E(36, ENAMETOOLONG),
	E(37, ENOLCK),
	E(38, ENOSYS),
	E(39, ENOTEMPTY),
	E(40, ELOOP),
	E(42, ENOMSG),
	E(43, EIDRM),
	E(44, ECHRNG),
	E(45, EL2NSYNC),
	E(46, EL3HLT),
	E(47, EL3RST),
	E(48, ELNRNG),
	E(49, EUNATCH),
	E(50, ENOCSI),
	E(51, EL2HLT),
	E(52, EBADE),
	E(53, EBADR),
	E(54, EXFULL),
	E(55, ENOANO),
	E(56, EBADRQC),
	E(57, EBADSLT),
	E(59, EBFONT),
	E(60, ENOSTR),
	E(61, ENODATA),
	E(62, ETIME),
	E(63, ENOSR),
	E(64, ENONET),
	E(65, ENOPKG),
	E(66, EREMOTE),
	E(67, ENOLINK),
	E(68, EADV),
	E(69, ESRMNT),
	E(70, ECOMM),
	E(71, EPROTO),
	E(72, EMULTIHOP),
	E(73, EDOTDOT),
	E(74, EBADMSG),
	E(75, EOVERFLOW),
	E(76, ENOTUNIQ),
	E(77, EBADFD),
	E(78, EREMCHG),
	E(79, ELIBACC),
	E(80, ELIBBAD),
	E(81, ELIBSCN),
	E(82, ELIBMAX),
	E(83, ELIBEXEC),
	E(84, EILSEQ),
	E(85, ERESTART),
	E(86, ESTRPIPE),
	E(87, EUSERS),
	E(88, ENOTSOCK),
	E(89, EDESTADDRREQ),
	E(90, EMSGSIZE),
	E(91, EPROTOTYPE),
	E(92, ENOPROTOOPT),
	E(93, EPROTONOSUPPORT),
	E(94, ESOCKTNOSUPPORT),
	E(95, EOPNOTSUPP),
	E(96, EPFNOSUPPORT),
	E(97, EAFNOSUPPORT),
	E(98, EADDRINUSE),
	E(99, EADDRNOTAVAIL),
	E(100, ENETDOWN),
	E(101, ENETUNREACH),
	E(102, ENETRESET),
	E(103, ECONNABORTED),
	E(104, ECONNRESET),
	E(105, ENOBUFS),
	E(106, EISCONN),
	E(107, ENOTCONN),
	E(108, ESHUTDOWN),
	E(109, ETOOMANYREFS),
	E(110, ETIMEDOUT),
	E(111, ECONNREFUSED),
	E(112, EHOSTDOWN),
	E(113, EHOSTUNREACH),
	E(114, EALREADY),
	E(115, EINPROGRESS),
	E(116, ESTALE),
	E(117, EUCLEAN),
	E(118, ENOTNAM),
	E(119, ENAVAIL),
	E(120, EISNAM),
	E(121, EREMOTEIO),
	E(122, EDQUOT),
	E(123, ENOMEDIUM),
	E(124, EMEDIUMTYPE),
	E(125, ECANCELED),
	E(126, ENOKEY),
	E(127, EKEYEXPIRED),
	E(128, EKEYREVOKED),
	E(129, EKEYREJECTED),
	E(130, EOWNERDEAD),
	E(131, ENOTRECOVERABLE),
	E(132, ERFKILL),
	E(133, EHWPOISON),
};

constexpr errname_entry high_names[] = {
	E(512, ERESTARTSYS),
	E(513, ERESTARTNOINTR),
	E(514, ERESTARTNOHAND),
	E(515, ENOIOCTLCMD),
	E(516, ERESTART_RESTARTBLOCK),
	E(517, EPROBE_DEFER),
	E(518, EOPENSTALE),
	E(519, ENOPARAM),
	E(521, EBADHANDLE),
	E(522, ENOTSYNC),
	E(523, EBADCOOKIE),
	E(524, ENOTSUPP),
	E(525, ETOOSMALL),
	E(526, ESERVERFAULT),
	E(527, EBADTYPE),
	E(528, EJUKEBOX),
	E(529, EIOCBQUEUED),
	E(530, ERECALLCONFLICT),
};

#undef E

/* Dense arrays, filled at build time from the lists above. */
template <unsigned int N, unsigned int M>
constexpr name_table<N> make_table(const errname_entry (&list)[M], unsigned int base)
{
	name_table<N> t{};
	for (unsigned int i = 0; i < M; i++)
		t.name[list[i].err - base] = list[i].name;
	return t;
}

constexpr unsigned int LOW_COUNT = 134;	  /* 0 .. 133 */
constexpr unsigned int HIGH_BASE = 512;
constexpr unsigned int HIGH_COUNT = 19;	  /* 512 .. 530 */

constexpr name_table<LOW_COUNT> names_0 = make_table<LOW_COUNT>(low_names, 0);
constexpr name_table<HIGH_COUNT> names_512 = make_table<HIGH_COUNT>(high_names, HIGH_BASE);

static_assert(ARRAY_SIZE(low_names) + ARRAY_SIZE(high_names) == 149);
static_assert(ENOENT == 2 && EINVAL == 22 && EPROBE_DEFER == 517 && ENOTSUPP == 524);

} // namespace

static const char *__errname(unsigned int err)
{
	if (err < LOW_COUNT)
		return names_0.name[err];
	if (err >= HIGH_BASE && err - HIGH_BASE < HIGH_COUNT)
		return names_512.name[err - HIGH_BASE];
	return nullptr;
}

const char *errname(int err)
{
	/* Negate as unsigned: the most negative int has no name either. */
	unsigned int abs_err = err < 0 ? -(unsigned int)err : (unsigned int)err;
	const char *name = __errname(abs_err);

	if (!name)
		return nullptr;
	return err > 0 ? name + 1 : name;
}
