// The shell runs before the window on every start, so it must not pay for
// loading the C++ runtime or fmt: its dynamic section may name the C
// library, the loader and (in sanitizer builds) the sanitizer runtimes, and
// nothing else.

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

// The DT_NEEDED names of a 64-bit ELF program.
std::vector<std::string> needed_libraries(const std::string& image) {
  const auto header = at<Elf64_Ehdr>(image, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  std::vector<Elf64_Phdr> segments;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    segments.push_back(at<Elf64_Phdr>(image, header.e_phoff + std::uint64_t{i} * header.e_phentsize));
  }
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

bool allowed(const std::string& library) {
  for (const char* prefix : {"libc.so.", "libm.so.", "ld-linux", "libasan.so.", "libubsan.so."}) {
    if (library.starts_with(prefix)) return true;
  }
  return false;
}

// The reader must see the C++ runtime where it is loaded, or the check
// below would pass on any program.
TEST(ShellLink, TheReaderFindsTheCxxRuntimeOfThisTestProgram) {
  const auto image = tovik::platform::read_capped("/proc/self/exe", max_program_bytes);
  ASSERT_TRUE(image) << image.error().to_string();
  const std::vector<std::string> needed = needed_libraries(*image);
  EXPECT_TRUE(std::ranges::any_of(needed, [](const std::string& l) { return l.starts_with("libstdc++.so."); }));
  EXPECT_TRUE(std::ranges::any_of(needed, [](const std::string& l) { return l.starts_with("libc.so."); }));
}

TEST(ShellLink, LoadsOnlyTheCLibrary) {
  const auto image = tovik::platform::read_capped(TOVIK_SHELL_PROGRAM, max_program_bytes);
  ASSERT_TRUE(image) << image.error().to_string();
  const std::vector<std::string> needed = needed_libraries(*image);
  EXPECT_FALSE(needed.empty()) << "the shell is linked dynamically against the C library";
  for (const std::string& library : needed) EXPECT_TRUE(allowed(library)) << library;
}

}  // namespace
