// The export and import tables of the Windows build, read from the PE headers
// of the files beside this program: the module exports its four entry points
// by name and nothing else, reaches the kernels by ordinal only and imports
// nothing else but lstrcpyA and CopyRect; the kernels export by ordinal only;
// nothing needs a DLL of the compiler's runtime.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/module_loader.h"

namespace {

using testsupport::besideProgram;

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which a signed char
// would pass as negative values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The two lists keep the order of the DLL's lookup table, but not how named and ordinal entries
// were interleaved.
struct ImportedDll {
    std::string name;                // as the table spells it
    std::vector<std::string> names;  // functions imported by name
    std::vector<unsigned> ordinals;  // functions imported by ordinal
};

// With present false the other fields keep their defaults, so a file without an export directory
// differs from one whose directory is empty.
struct ExportTable {
    bool present = false;
    unsigned base = 0;
    unsigned functions = 0;          // entries of the address table
    std::vector<unsigned> used;      // ordinals whose address is not 0
    std::vector<std::string> names;  // sorted
};

// A 32-bit PE file read whole; every access is checked against its size.
class PeFile {
  public:
    // A file that cannot be opened leaves bytes_ empty, so the first at() gives null and valid()
    // stays false; no exception or message tells the caller. nt_ points into bytes_, which must
    // not change once this constructor has run.
    explicit PeFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const auto* dos = at<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        // A negative e_lfanew becomes a huge size_t, which at() refuses like any other offset past
        // the end.
        nt_ = at<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
        if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE) {
            nt_ = nullptr;
            return;
        }
        // The section table follows the optional header, whose length the file itself states, so
        // sizeof the structure is not relied on. With e_lfanew 128 and an optional header of 224
        // bytes it starts at 128 + 24 + 224 = 376, and the second 40-byte entry is at 416.
        const size_t first = static_cast<size_t>(dos->e_lfanew) +
                             offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                             nt_->FileHeader.SizeOfOptionalHeader;
        for (unsigned i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
            const auto* s = at<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER));
            // A section table cut short makes the whole file invalid, since addresses in the
            // missing sections could not be mapped.
            if (s == nullptr) {
                nt_ = nullptr;
                return;
            }
            sections_.push_back(*s);
        }
    }

    // Must be checked before any other method is called: the rest dereference nt_ without a test.
    // It says nothing of the bitness, which machine() and magic() tell.
    bool valid() const { return nt_ != nullptr; }
    WORD machine() const { return nt_->FileHeader.Machine; }
    WORD magic() const { return nt_->OptionalHeader.Magic; }
    DWORD entryPoint() const { return nt_->OptionalHeader.AddressOfEntryPoint; }

    ExportTable exports() const {
        ExportTable t;
        const auto* dir = directory<IMAGE_EXPORT_DIRECTORY>(IMAGE_DIRECTORY_ENTRY_EXPORT);
        if (dir == nullptr) return t;
        t.present = true;
        t.base = dir->Base;
        t.functions = dir->NumberOfFunctions;
        // An ordinal is the slot's index plus Base, and a slot holding 0 is a gap. With Base 1 and
        // slots filled, empty, filled, the ordinals used are 1 and 3 while functions is 3.
        for (unsigned i = 0; i < dir->NumberOfFunctions; ++i) {
            const auto* address = rva<DWORD>(dir->AddressOfFunctions + 4 * i);
            if (address != nullptr && *address != 0) t.used.push_back(dir->Base + i);
        }
        for (unsigned i = 0; i < dir->NumberOfNames; ++i) {
            const auto* name = rva<DWORD>(dir->AddressOfNames + 4 * i);
            // An unreadable entry still adds a name, so a damaged table fails a comparison instead
            // of looking shorter.
            t.names.push_back(name != nullptr ? text(*name) : std::string("<bad name>"));
        }
        std::sort(t.names.begin(), t.names.end());
        return t;
    }

    std::vector<ImportedDll> imports() const {
        std::vector<ImportedDll> result;
        const auto* dir = directory<IMAGE_IMPORT_DESCRIPTOR>(IMAGE_DIRECTORY_ENTRY_IMPORT);
        if (dir == nullptr) return result;
        const DWORD first =
            nt_->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        // The descriptors carry no count: the walk ends at the one whose Name is 0, or where the
        // address leaves the sections or the file.
        for (DWORD d = first;; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto* desc = rva<IMAGE_IMPORT_DESCRIPTOR>(d);
            if (desc == nullptr || desc->Name == 0) break;
            ImportedDll dll;
            dll.name = text(desc->Name);
            // The lookup table, or the address table when the linker left it out.
            DWORD thunk =
                desc->OriginalFirstThunk != 0 ? desc->OriginalFirstThunk : desc->FirstThunk;
            // This table too ends with a zero entry. Each entry is four bytes in a 32-bit image,
            // and the same walk serves both tables because on disk they have the same format.
            for (;; thunk += sizeof(IMAGE_THUNK_DATA32)) {
                const auto* entry = rva<IMAGE_THUNK_DATA32>(thunk);
                if (entry == nullptr || entry->u1.AddressOfData == 0) break;
                const DWORD value = entry->u1.AddressOfData;
                // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000005 is
                // ordinal 5. Otherwise the value is the address of a two-byte hint followed by the
                // name, so 0x3000 leads to text at 0x3002.
                if (value & IMAGE_ORDINAL_FLAG32)
                    dll.ordinals.push_back(value & 0xFFFF);
                else
                    dll.names.push_back(text(value + offsetof(IMAGE_IMPORT_BY_NAME, Name)));
            }
            result.push_back(dll);
        }
        return result;
    }

  private:
    template <typename T>
    const T* at(size_t offset) const {
        // The offset is compared first so that the subtraction cannot wrap, and subtracting avoids
        // an overflow in offset + sizeof(T). In a file of 100 bytes a DWORD at 98 is refused, as
        // only 2 bytes remain.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return nullptr;
        return reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    // The file offset of a relative virtual address, or SIZE_MAX.
    size_t offsetOf(DWORD address) const {
        // The first section that covers the address decides. With VirtualAddress 0x2000 and
        // PointerToRawData 0x600, address 0x2010 is at file offset 0x610. The result may still lie
        // past the end of the file, so callers check it against bytes_.
        for (const IMAGE_SECTION_HEADER& s : sections_) {
            const DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
            if (address >= s.VirtualAddress && address - s.VirtualAddress < size)
                return s.PointerToRawData + (address - s.VirtualAddress);
        }
        return SIZE_MAX;
    }

    template <typename T>
    const T* rva(DWORD address) const {
        // Only the start of the object is mapped through a section; at() then checks its full
        // length against the file.
        const size_t offset = offsetOf(address);
        return offset == SIZE_MAX ? nullptr : at<T>(offset);
    }

    template <typename T>
    const T* directory(int index) const {
        // An image may declare fewer directories than the structure has room for; entries from
        // that number on are not read.
        if (nt_->OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(index)) return nullptr;
        const IMAGE_DATA_DIRECTORY& d = nt_->OptionalHeader.DataDirectory[index];
        return d.VirtualAddress == 0 || d.Size == 0 ? nullptr : rva<T>(d.VirtualAddress);
    }

    std::string text(DWORD address) const {
        size_t offset = offsetOf(address);
        std::string s;
        // An unmapped address gives SIZE_MAX, which fails the first condition and yields an empty
        // string. The limit of 256 characters bounds a name that has no terminator.
        while (offset < bytes_.size() && bytes_[offset] != '\0' && s.size() < 256)
            s += bytes_[offset++];
        return s;
    }

    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS32* nt_ = nullptr;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

// Windows compares DLL names without regard to case, so the table's spelling is lowered first.
bool isKernel(const std::string& dll) {
    const std::string name = lower(dll);
    return name == "rasterkernel.dll" || name == "vectorkernel.dll";
}

// The name sought must be given in lower case, as only the table's side is lowered. The pointer
// returned is into the caller's vector and lasts no longer than it.
const ImportedDll* findImport(const std::vector<ImportedDll>& imports, const std::string& dll) {
    for (const ImportedDll& i : imports)
        if (lower(i.name) == dll) return &i;
    return nullptr;
}

const char* const kBuilt[] = {"dgnfilter.dll", "rasterkernel.dll", "vectorkernel.dll",
                              "dgnrender.exe"};

TEST(PeTables, EveryFileIsA32BitWindowsImage) {
    for (const char* file : kBuilt) {
        PeFile pe(besideProgram(file));
        // ASSERT rather than EXPECT: it leaves the test before machine() could dereference a null
        // nt_.
        ASSERT_TRUE(pe.valid()) << file;
        EXPECT_EQ(pe.machine(), IMAGE_FILE_MACHINE_I386) << file;
        EXPECT_EQ(pe.magic(), IMAGE_NT_OPTIONAL_HDR32_MAGIC) << file;
    }
}

TEST(PeTables, ModuleExportsExactlyItsFourEntryPointsByName) {
    PeFile pe(besideProgram("dgnfilter.dll"));
    ASSERT_TRUE(pe.valid());
    const ExportTable t = pe.exports();
    ASSERT_TRUE(t.present);
    EXPECT_EQ(t.names, (std::vector<std::string>{"DllMain", "fltInfo", "fltLoad", "fltSave"}));
    // The address table counts gaps as well, so this and the next check together demand four
    // slots, all filled. A function exported without a name would need a slot of its own.
    EXPECT_EQ(t.functions, 4u) << "nothing is exported by ordinal alone";
    EXPECT_EQ(t.used.size(), 4u);

    // The names are undecorated: the loader finds them as a host asks for them.
    HMODULE module = LoadLibraryA(besideProgram("dgnfilter.dll").c_str());
    ASSERT_NE(module, nullptr);
    for (const char* name : {"fltInfo", "fltLoad", "fltSave", "DllMain"})
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    // The forms with an underscore or @4 are what 32-bit stdcall decoration would produce.
    for (const char* name : {"fltInfo@4", "_fltInfo@4", "_fltLoad@4", "dgnParse"})
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
    FreeLibrary(module);
}

TEST(PeTables, ModuleImportsBothKernelsByOrdinalOnly) {
    PeFile pe(besideProgram("dgnfilter.dll"));
    ASSERT_TRUE(pe.valid());
    const std::vector<ImportedDll> imports = pe.imports();
    for (const char* kernel : {"rasterkernel.dll", "vectorkernel.dll"}) {
        const ImportedDll* dll = findImport(imports, kernel);
        ASSERT_NE(dll, nullptr) << kernel;
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(dll->names.empty()) << kernel << " imports " << dll->names.front();
        EXPECT_FALSE(dll->ordinals.empty()) << kernel;
        // The filter uses the fifteen operations of each kernel's contract and nothing else.
        for (unsigned ordinal : dll->ordinals) {
            EXPECT_GE(ordinal, 1u) << kernel;
            EXPECT_LE(ordinal, 15u) << kernel;
        }
    }
}

// The module is linked without the C runtime: it imports what the filter
// calls and nothing else, and the loader enters it at its own DllMain.
TEST(PeTables, ModuleImportsTheKernelsLstrcpyAAndCopyRectOnly) {
    PeFile pe(besideProgram("dgnfilter.dll"));
    ASSERT_TRUE(pe.valid());
    std::set<std::string> dlls;
    for (const ImportedDll& dll : pe.imports()) {
        const std::string name = lower(dll.name);
        dlls.insert(name);
        // The kernels still count in the set of DLLs; that they are imported by ordinal is tested
        // separately.
        if (isKernel(name)) continue;
        EXPECT_TRUE(dll.ordinals.empty()) << dll.name << " imported by ordinal";
        if (name == "kernel32.dll") {
            EXPECT_EQ(dll.names, std::vector<std::string>{"lstrcpyA"});
        } else if (name == "user32.dll") {
            EXPECT_EQ(dll.names, std::vector<std::string>{"CopyRect"});
        }
    }
    // This is what catches a DLL the loop has no branch for: its name makes the set differ.
    EXPECT_EQ(dlls, (std::set<std::string>{"kernel32.dll", "user32.dll", "rasterkernel.dll",
                                           "vectorkernel.dll"}));

    HMODULE module = LoadLibraryA(besideProgram("dgnfilter.dll").c_str());
    ASSERT_NE(module, nullptr);
    const FARPROC dllMain = GetProcAddress(module, "DllMain");
    ASSERT_NE(dllMain, nullptr);
    // A module handle is the address the image was loaded at, so the difference is a relative
    // address like the header's. Loaded at 0x10000000 with DllMain at 0x10001230, it is 0x1230,
    // wherever the loader places the module.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dllMain) - reinterpret_cast<uintptr_t>(module),
              pe.entryPoint())
        << "the entry point is not DllMain";
    FreeLibrary(module);
}

// Ordinals above 15 are not refused here; the test asks only that 1 to 15 have addresses and that
// no name is exported.
TEST(PeTables, KernelsExportByOrdinalOnly) {
    for (const char* kernel : {"rasterkernel.dll", "vectorkernel.dll"}) {
        PeFile pe(besideProgram(kernel));
        ASSERT_TRUE(pe.valid()) << kernel;
        const ExportTable t = pe.exports();
        ASSERT_TRUE(t.present) << kernel;
        EXPECT_TRUE(t.names.empty()) << kernel << " exports " << t.names.front();
        // Ordinals 1 to 15 are the contract's operations.
        for (unsigned ordinal = 1; ordinal <= 15; ++ordinal)
            EXPECT_NE(std::find(t.used.begin(), t.used.end(), ordinal), t.used.end())
                << kernel << " ordinal " << ordinal;
    }
}

TEST(PeTables, KernelImportsAreByOrdinalEverywhere) {
    for (const char* file : kBuilt) {
        PeFile pe(besideProgram(file));
        ASSERT_TRUE(pe.valid()) << file;
        for (const ImportedDll& dll : pe.imports()) {
            // A file that imports no kernel passes, since this test judges how a kernel is
            // imported and not whether it is.
            if (!isKernel(dll.name)) continue;
            EXPECT_TRUE(dll.names.empty())
                << file << " imports " << dll.name << "!" << dll.names.front() << " by name";
        }
    }
    // The host finds the module at run time, by path, as a host discovers a filter.
    PeFile host(besideProgram("dgnrender.exe"));
    ASSERT_TRUE(host.valid());
    // An import entry would make the loader bring the module in at startup. The temporary vector
    // lives until the comparison is over, so the pointer is still good when it is compared.
    EXPECT_EQ(findImport(host.imports(), "dgnfilter.dll"), nullptr);
}

TEST(PeTables, NothingNeedsADllOfTheCompilersRuntime) {
    for (const char* file : kBuilt) {
        PeFile pe(besideProgram(file));
        ASSERT_TRUE(pe.valid()) << file;
        for (const ImportedDll& dll : pe.imports()) {
            // rfind with position 0 can match only at the start: it gives 0 for a name beginning
            // with lib and npos for one such as kernel32.dll. Lowering the name first makes the
            // test catch any spelling.
            const std::string name = lower(dll.name);
            // libgcc_s_*, libstdc++-*, libwinpthread-*: none of them is a system DLL.
            EXPECT_NE(name.rfind("lib", 0), 0u) << file << " needs " << dll.name;
        }
    }
}

}  // namespace
