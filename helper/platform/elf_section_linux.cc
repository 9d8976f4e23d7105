/*
 * Finds a section by following the ELF tables: the file header locates the section headers, the
 * entry at e_shstrndx locates the name table, and each sh_name is an offset into that table. The
 * ranges of both tables and of the section are checked before their buffers are allocated. Reads
 * go through pread, so the descriptor's file position does not move. The first section with the
 * wanted name decides the result.
 */
#include "platform/elf_section.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace brisel::helper::platform {
namespace {

constexpr std::size_t kMaximumSectionHeaders = 4096;

bool readExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        // Zero means the file ended early, for instance because it shrank after fstat, and fails
        // the read as an error does.
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool fitsIn(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    // Subtracting avoids the overflow that offset + size could have: with fileSize 100, offset 90
    // and size 20, 20 <= 10 fails.
    return offset <= fileSize && size <= fileSize - offset;
}

}  // namespace

std::optional<std::string> readElfSection(int fd, std::string_view name, std::size_t maximumSize) {
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);

    Elf64_Ehdr header{};
    if (!readExactly(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shnum > kMaximumSectionHeaders ||
        header.e_shstrndx >= header.e_shnum ||
        !fitsIn(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)) {
        return std::nullopt;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!readExactly(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) return std::nullopt;

    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_type != SHT_STRTAB || names.sh_size > (1u << 20) ||
        !fitsIn(names.sh_offset, names.sh_size, fileSize)) {
        return std::nullopt;
    }
    std::string nameTable(names.sh_size, '\0');
    if (!readExactly(fd, nameTable.data(), nameTable.size(), names.sh_offset)) return std::nullopt;

    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= nameTable.size()) continue;
        // c_str() ends in a null even if the table does not, so strlen stays within the string.
        const char* sectionName = nameTable.c_str() + section.sh_name;
        if (std::strlen(sectionName) != name.size() || name != sectionName) continue;
        // A SHT_NOBITS section, such as .bss, occupies no bytes in the file, so there is nothing
        // to read.
        if (section.sh_type == SHT_NOBITS || section.sh_size > maximumSize ||
            !fitsIn(section.sh_offset, section.sh_size, fileSize)) {
            return std::nullopt;
        }
        std::string bytes(section.sh_size, '\0');
        if (!readExactly(fd, bytes.data(), bytes.size(), section.sh_offset)) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

}  // namespace brisel::helper::platform
