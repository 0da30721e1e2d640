// The shell runs before the window on every start, so it must not pay for
// loading libraries: it is a static program that the kernel starts without
// the dynamic loader, yet still position-independent, so that it keeps
// address randomisation. Sanitizer builds need the loader: there its dynamic
// section may name the C library, its maths library, the loader and the
// sanitizer runtimes, and nothing else.

#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace {

// Larger than the shell will ever be; the whole file is read.
constexpr std::size_t max_program_bytes = 256u << 20;

template <class T>
T at(const std::string& image, std::uint64_t offset) {
  T value{};
  if (offset > image.size() || image.size() - offset < sizeof value) throw std::out_of_range("past the file");
  std::memcpy(&value, image.data() + offset, sizeof value);
  return value;
}

Elf64_Ehdr elf_header(const std::string& image) {
  const auto header = at<Elf64_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  return header;
}

std::vector<Elf64_Phdr> program_headers(const std::string& image) {
  const Elf64_Ehdr header = elf_header(image);
  std::vector<Elf64_Phdr> segments;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    segments.push_back(at<Elf64_Phdr>(image, header.e_phoff + std::uint64_t{i} * header.e_phentsize));
  }
  return segments;
}

// Whether the program asks the kernel for a dynamic loader (PT_INTERP).
bool names_a_loader(const std::string& image) {
  return std::ranges::any_of(program_headers(image),
                             [](const Elf64_Phdr& s) { return s.p_type == PT_INTERP; });
}

// The DT_NEEDED names of a 64-bit ELF program.
std::vector<std::string> needed_libraries(const std::string& image) {
  const std::vector<Elf64_Phdr> segments = program_headers(image);
  const auto file_offset = [&](std::uint64_t address) -> std::uint64_t {
    for (const Elf64_Phdr& s : segments) {
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
        return address - s.p_vaddr + s.p_offset;
      }
    }
    throw std::runtime_error("address outside the loaded segments");
  };
  std::vector<std::uint64_t> name_offsets;
  std::uint64_t strings = 0;
  for (const Elf64_Phdr& s : segments) {
    if (s.p_type != PT_DYNAMIC) continue;
    for (std::uint64_t at_entry = s.p_offset; at_entry + sizeof(Elf64_Dyn) <= s.p_offset + s.p_filesz;
         at_entry += sizeof(Elf64_Dyn)) {
      const auto entry = at<Elf64_Dyn>(image, at_entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) name_offsets.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_STRTAB) strings = file_offset(entry.d_un.d_ptr);
    }
  }
  std::vector<std::string> names;
  for (const std::uint64_t n : name_offsets) {
    const std::size_t begin = strings + n;
    const std::size_t end = image.find('\0', begin);
    if (begin >= image.size() || end == std::string::npos) throw std::runtime_error("name past the file");
    names.push_back(image.substr(begin, end - begin));
  }
  return names;
}

// The reader must see the loader and the C++ runtime of a dynamic program,
// or the checks below would pass on any program.
TEST(ShellLink, TheReaderFindsTheLoaderAndCxxRuntimeOfThisTestProgram) {
  const auto image = tovik::platform::read_capped("/proc/self/exe", max_program_bytes);
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_TRUE(names_a_loader(*image));
  const std::vector<std::string> needed = needed_libraries(*image);
  EXPECT_TRUE(
      std::ranges::any_of(needed, [](const std::string& l) { return l.starts_with("libstdc++.so."); }));
  EXPECT_TRUE(std::ranges::any_of(needed, [](const std::string& l) { return l.starts_with("libc.so."); }));
}

#if TOVIK_SHELL_STATIC
TEST(ShellLink, LoadsNothingAndStaysPositionIndependent) {
  const auto image = tovik::platform::read_capped(TOVIK_SHELL_PROGRAM, max_program_bytes);
  ASSERT_TRUE(image) << image.error().to_string();
  EXPECT_FALSE(names_a_loader(*image));
  EXPECT_EQ(needed_libraries(*image), std::vector<std::string>{});
  // A fixed-address program would lose address randomisation.
  EXPECT_EQ(elf_header(*image).e_type, ET_DYN);
}
#else
bool allowed(const std::string& library) {
  for (const char* prefix : {"libc.so.", "libm.so.", "ld-linux", "libasan.so.", "libubsan.so."}) {
    if (library.starts_with(prefix)) return true;
  }
  return false;
}

TEST(ShellLink, LoadsOnlyTheCLibraryAndSanitizerRuntimes) {
  const auto image = tovik::platform::read_capped(TOVIK_SHELL_PROGRAM, max_program_bytes);
  ASSERT_TRUE(image) << image.error().to_string();
  const std::vector<std::string> needed = needed_libraries(*image);
  EXPECT_FALSE(needed.empty()) << "the shell is linked dynamically against the C library";
  for (const std::string& library : needed) EXPECT_TRUE(allowed(library)) << library;
}
#endif

}  // namespace
