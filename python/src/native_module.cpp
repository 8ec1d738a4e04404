// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: the SGI filter authors
// sgiimage._native: the package's host over host/ and the tool's SGI code,
// for the Python half (sgiimage/) to call. Paths arrive as the system's
// bytes; contents as buffers. Every load, save and report runs with the GIL
// released, so that threads read and write side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

#include "filter_module.h"
#include "host_failure.h"
#include "host_status.h"
#include "memory_input.h"
#include "memory_spool.h"
#include "sgi_load.h"
#include "sgi_records.h"
#include "sgi_save.h"

namespace py = pybind11;

namespace {

// The filter module, loaded once for the process by the first open_module.
std::mutex moduleMutex;
FilterModule filterModule{};
std::atomic<bool> moduleLoaded{false};

void openModule(const std::string& path) {
    const std::lock_guard<std::mutex> lock(moduleMutex);
    if (moduleLoaded.load()) return;
    std::string error;
    if (!filterModuleOpen(path, &filterModule, &error)) throw HostFailure(FLT_OPEN_FAILED, error);
    if (filterModule.infoSamples == nullptr || filterModule.loadSamples == nullptr ||
        filterModule.saveSamples == nullptr) {
        filterModuleClose(&filterModule);
        throw HostFailure(FLT_OPEN_FAILED, path + ": the filter module has no sample extension");
    }
    moduleLoaded.store(true);
}

const FilterModule& loadedModule() {
    if (!moduleLoaded.load()) throw HostFailure(FLT_OPEN_FAILED, "the filter module is not loaded");
    return filterModule;
}

// "-" is a file of that name here, not a standard stream as for the tool.
std::string fileName(const std::string& path) { return path == "-" ? "./-" : path; }

py::array loadIntoArray(const InputFile& input, const SgiImageShape& shape, int bits, uint64_t maxMemory) {
    const int32_t out = bits == 0 ? shape.bytesPerSample : bits / 8;
    const uint64_t bytes = uint64_t(shape.width) * uint64_t(shape.height) * uint64_t(shape.channels) * uint64_t(out);
    if (maxMemory != 0 && bytes > maxMemory) {
        throw HostFailure(HOST_STATUS_NO_MEMORY, "the image needs " + std::to_string(bytes) +
                                                     " bytes in memory, more than the limit of " +
                                                     std::to_string(maxMemory) + " (max_memory)");
    }
    const std::vector<py::ssize_t> dims{shape.height, shape.width, shape.channels};
    py::array array = out == 1 ? py::array(py::array_t<uint8_t>(dims)) : py::array(py::array_t<uint16_t>(dims));
    auto* pixels = static_cast<uint8_t*>(array.mutable_data());
    {
        const py::gil_scoped_release unlocked;
        loadSgiInput(loadedModule(), input, shape, out, pixels);
    }
    return array;
}

// The caller's bytes, whole and contiguous, for as long as the view lives.
struct HeldBytes {
    explicit HeldBytes(const py::buffer& data) : view(data.request()) {
        if (view.ndim > 1 && !view.strides.empty() && view.strides.back() != view.itemsize) {
            throw py::value_error("the bytes must be contiguous");
        }
    }
    const void* data() const { return view.ptr; }
    size_t size() const { return static_cast<size_t>(view.size * view.itemsize); }
    py::buffer_info view;
};

py::array readPath(const std::string& path, int bits, uint64_t maxMemory) {
    std::unique_ptr<OpenedInput> opened;
    InputFile input;
    SgiImageShape shape;
    {
        const py::gil_scoped_release unlocked;
        opened = openSgiPath(fileName(path));
        input = sgiPathInput(*opened);
        shape = describeSgiInput(loadedModule(), input);
    }
    return loadIntoArray(input, shape, bits, maxMemory);
}

py::array readBytes(const py::buffer& data, int bits, uint64_t maxMemory) {
    const HeldBytes bytes(data);
    const MemoryInput memory(bytes.data(), bytes.size());
    SgiImageShape shape;
    {
        const py::gil_scoped_release unlocked;
        shape = describeSgiInput(loadedModule(), memory.input());
    }
    return loadIntoArray(memory.input(), shape, bits, maxMemory);
}

int32_t dimension(py::ssize_t n) {
    if (n < 0 || n > std::numeric_limits<int32_t>::max()) {
        throw HostFailure(FLT_BAD_HEADER, "too large for SGI: a side of " + std::to_string(n) + " samples");
    }
    return static_cast<int32_t>(n);
}

// A C-contiguous array of (height, width, channels) samples of 1 or 2 bytes.
SampleArray samplesOf(const py::array& array) {
    if (array.ndim() != 3 || !(array.flags() & py::array::c_style)) {
        throw py::value_error("expected a C-contiguous array of (height, width, channels)");
    }
    SampleArray image;
    image.pixels = static_cast<const uint8_t*>(array.data());
    image.height = dimension(array.shape(0));
    image.width = dimension(array.shape(1));
    image.channels = dimension(array.shape(2));
    image.bytesPerSample = static_cast<int32_t>(array.itemsize());
    return image;
}

void writePath(const std::string& path, const py::array& array, bool runLength, const std::string& name,
               int bits, bool sync) {
    const SampleArray image = samplesOf(array);
    const SgiSaveOptions options{runLength, bits / 8, name, sync};
    const py::gil_scoped_release unlocked;
    saveSgiFile(loadedModule(), fileName(path), image, options);
}

// A file saved into memory, which Python reads as a read-only buffer.
struct SavedFile {
    MemorySpool spool;
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
};

std::unique_ptr<SavedFile> writeBytes(const py::array& array, bool runLength, const std::string& name, int bits) {
    const SampleArray image = samplesOf(array);
    const SgiSaveOptions options{runLength, bits / 8, name};
    auto saved = std::make_unique<SavedFile>();
    const py::gil_scoped_release unlocked;
    saveSgiSpool(loadedModule(), saved->spool, image, options);
    saved->bytes = saved->spool.map(&saved->size);
    return saved;
}

// (status, the record's JSON, errno or 0).
py::tuple recordTuple(const SgiRecord& record) {
    return py::make_tuple(record.status, py::bytes(record.json), record.systemError);
}

py::tuple infoPath(const std::string& path) {
    SgiRecord record;
    {
        const py::gil_scoped_release unlocked;
        record = sgiInfoRecord(loadedModule(), fileName(path));
    }
    return recordTuple(record);
}

py::tuple checkPath(const std::string& path) {
    SgiRecord record;
    {
        const py::gil_scoped_release unlocked;
        record = sgiCheckRecord(fileName(path));
    }
    return recordTuple(record);
}

// The record that `make` gives of the bytes, held in a spool that it reads by name.
template <typename Make>
py::tuple recordOfBytes(const py::buffer& data, const Make& make) {
    const HeldBytes bytes(data);
    MemorySpool spool;
    SgiRecord record;
    {
        const py::gil_scoped_release unlocked;
        spool.append(bytes.data(), bytes.size());
        record = make(spool.name());
    }
    return recordTuple(record);
}

py::tuple infoBytes(const py::buffer& data) {
    return recordOfBytes(data, [](const std::string& name) { return sgiInfoRecord(loadedModule(), name); });
}

py::tuple checkBytes(const py::buffer& data) {
    return recordOfBytes(data, [](const std::string& name) { return sgiCheckRecord(name); });
}

}  // namespace

PYBIND11_MODULE(_native, m) {
    m.doc() = "The SGI filter module's host for sgiimage; use sgiimage's functions instead.";
    m.attr("__version__") = SGI_PACKAGE_VERSION;

    // args: (status, errno or 0, the words without the file's name).
    // Held for the life of the process: the type outlives any destructor
    // that would run after the interpreter has gone.
    static const py::handle failure = py::exception<HostFailure>(m, "Failure").release();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const HostFailure& f) {
            const py::tuple args = py::make_tuple(f.status, f.systemError, f.message);
            PyErr_SetObject(failure.ptr(), args.ptr());
        }
    });

    py::class_<SavedFile>(m, "SavedFile", py::buffer_protocol()).def_buffer([](SavedFile& f) {
        return py::buffer_info(const_cast<uint8_t*>(f.bytes), 1, py::format_descriptor<uint8_t>::format(), 1,
                               {static_cast<py::ssize_t>(f.size)}, {py::ssize_t{1}}, true);
    });
    m.def("open_module", &openModule, py::arg("path"));
    m.def("status_name", [](int32_t status) { return std::string(statusName(status)); });
    m.def("read_path", &readPath, py::arg("path"), py::arg("bits"), py::arg("max_memory"));
    m.def("read_bytes", &readBytes, py::arg("data"), py::arg("bits"), py::arg("max_memory"));
    m.def("write_path", &writePath, py::arg("path"), py::arg("array"), py::arg("run_length"), py::arg("name"),
          py::arg("bits"), py::arg("sync"));
    m.def("write_bytes", &writeBytes, py::arg("array"), py::arg("run_length"), py::arg("name"), py::arg("bits"));
    m.def("info_path", &infoPath, py::arg("path"));
    m.def("info_bytes", &infoBytes, py::arg("data"));
    m.def("check_path", &checkPath, py::arg("path"));
    m.def("check_bytes", &checkBytes, py::arg("data"));
}
