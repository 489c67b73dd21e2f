// SPDX-License-Identifier: GPL-2.0
/*
 * Build identifiers: the GNU build-id note of the image itself, and of an
 * ELF file whose first page is at hand.
 */
#include <tarvo/buildid.h>
#include <tarvo/errno.h>
#include <tarvo/kernel.h>
#include <tarvo/string.h>
#include <tarvo/mm_types.h>
#include <uapi/tarvo/elf.h>

unsigned char vmtarvo_build_id[BUILD_ID_SIZE_MAX];

/* Walk a series of notes for a build id of 1 to 20 bytes. */
static int parse_build_id_buf(unsigned char *build_id, u32 *size, const void *note_start, u32 note_size)
{
	static const char gnu[] = "GNU";
	const u8 *base = (const u8 *)note_start;
	u32 note_offs = 0;

	while ((u64)note_offs + sizeof(Elf_Nhdr) < note_size) {
		Elf_Nhdr nhdr;
		memcpy(&nhdr, base + note_offs, sizeof(nhdr));
		u64 new_offs = (u64)note_offs + sizeof(Elf_Nhdr) + ALIGN((u64)nhdr.n_namesz, 4) +
			       ALIGN((u64)nhdr.n_descsz, 4);
		if (new_offs > note_size)
			break;
		if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == sizeof(gnu) && nhdr.n_descsz > 0 &&
		    nhdr.n_descsz <= BUILD_ID_SIZE_MAX &&
		    !memcmp(base + note_offs + sizeof(Elf_Nhdr), gnu, sizeof(gnu))) {
			const u8 *desc = base + note_offs + sizeof(Elf_Nhdr) + ALIGN(sizeof(gnu), 4);
			memcpy(build_id, desc, nhdr.n_descsz);
			memset(build_id + nhdr.n_descsz, 0, BUILD_ID_SIZE_MAX - nhdr.n_descsz);
			if (size)
				*size = nhdr.n_descsz;
			return 0;
		}
		note_offs = (u32)new_offs;
	}
	return -EINVAL;
}

int build_id_parse_buf(const void *buf, unsigned char *build_id, u32 buf_size)
{
	return parse_build_id_buf(build_id, nullptr, buf, buf_size);
}

/* Each note segment must lie wholly inside the page. */
template <typename Ehdr, typename Phdr>
static int parse_phdrs(const u8 *page, unsigned char *build_id, u32 *size, unsigned max_phnum)
{
	const Ehdr *ehdr = (const Ehdr *)page;
	if (ehdr->e_phoff != sizeof(Ehdr) || ehdr->e_phnum < 1 || ehdr->e_phnum > max_phnum)
		return -EINVAL;
	const Phdr *phdr = (const Phdr *)(page + ehdr->e_phoff);
	for (unsigned i = 0; i < ehdr->e_phnum; i++) {
		if (phdr[i].p_type != PT_NOTE)
			continue;
		u64 off = phdr[i].p_offset;
		u32 len = (u32)phdr[i].p_filesz;
		if (off >= PAGE_SIZE || len > PAGE_SIZE - off)
			continue;
		if (!parse_build_id_buf(build_id, size, page + off, len))
			return 0;
	}
	return -EINVAL;
}

/* The identifier of an executable or shared object from its first page. */
int build_id_parse_first_page(const void *page, unsigned char *build_id, u32 *size)
{
	const u8 *p = (const u8 *)page;
	const Elf32_Ehdr *ehdr = (const Elf32_Ehdr *)page;

	if (memcmp(ehdr->e_ident, ELFMAG, SELFMAG) || (ehdr->e_type != ET_EXEC && ehdr->e_type != ET_DYN))
		return -EINVAL;
	if (ehdr->e_ident[EI_CLASS] == ELFCLASS32)
		return parse_phdrs<Elf32_Ehdr, Elf32_Phdr>(p, build_id, size, (PAGE_SIZE - sizeof(Elf32_Ehdr)) / sizeof(Elf32_Phdr));
	if (ehdr->e_ident[EI_CLASS] == ELFCLASS64)
		return parse_phdrs<Elf64_Ehdr, Elf64_Phdr>(p, build_id, size, (PAGE_SIZE - sizeof(Elf64_Ehdr)) / sizeof(Elf64_Phdr));
	return -EINVAL;
}

#ifndef TARVO_HOSTED
extern const char __start_notes[], __stop_notes[];

void init_vmtarvo_build_id(void)
{
	build_id_parse_buf(__start_notes, vmtarvo_build_id, __stop_notes - __start_notes);
}
#endif
