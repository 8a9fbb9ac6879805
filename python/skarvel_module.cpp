// The Python module: libskarvel's calls with NumPy arrays for pictures.
// Every call lets go of the GIL while the library works, so a thread pool
// of Python callers keeps the cores busy, and the encoders spread one
// picture over every core themselves.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <skarvel/texture.h>

namespace py = pybind11;

namespace {

// A file that is no picture of a known type, or is damaged: a ValueError,
// so that callers who only tell good input from bad need not know it.
py::handle unreadable_error_type;

// Maps the library's error codes onto Python exceptions: io becomes OSError, unreadable becomes
// UnreadableError, out_of_memory becomes std::bad_alloc (which pybind11 raises as MemoryError),
// and every other code becomes ValueError. Each branch throws, which keeps the [[noreturn]]
// promise.
[[noreturn]] void raise(const skarvel::Error& error)
{
    using Code = skarvel::Error::Code;
    switch (error.code) {
    // Setting the Python error first and then throwing error_already_set carries that exact
    // exception type through pybind11 back to the caller.
    case Code::io: PyErr_SetString(PyExc_OSError, error.message.c_str()); throw py::error_already_set();
    case Code::unreadable:
        PyErr_SetString(unreadable_error_type.ptr(), error.message.c_str());
        throw py::error_already_set();
    case Code::out_of_memory: throw std::bad_alloc();
    default: throw py::value_error(error.message);
    }
}

// Unwraps a library result. On failure it raises through raise(), which sets a Python error and so
// needs the GIL: callers take results only after their gil_scoped_release block has ended.
template <class T>
T take(skarvel::Result<T>&& result)
{
    if (!result) {
        raise(result.error());
    }
    // Moves the value out rather than copying it, so a large sample vector or Picture is handed on
    // without duplication.
    return std::move(result).value();
}

// The void form only checks for failure; there is nothing to hand back.
void take(skarvel::Result<void>&& result)
{
    if (!result) {
        raise(result.error());
    }
}

skarvel::Effort effort_named(const std::string& name)
{
    if (name == "fast") {
        return skarvel::Effort::fast;
    }
    // "default" is a second spelling of "normal". Matching is case-sensitive, so "Fast" raises
    // ValueError.
    if (name == "normal" || name == "default") {
        return skarvel::Effort::normal;
    }
    if (name == "best") {
        return skarvel::Effort::best;
    }
    throw py::value_error("effort must be \"fast\", \"normal\" or \"best\", not \"" + name + "\"");
}

// ---------------------------------------------------------------- arrays in

// The array's shape as a picture: (height, width) grey or (height, width,
// channels) with 1 to 4 channels.
struct Shape {
    // Taken from shape(1), the array's second axis.
    uint32_t width = 0;
    // Taken from shape(0), the array's first axis.
    uint32_t height = 0;
    // 1 for a 2-D array; otherwise the length of the third axis.
    uint32_t channels = 0;
};

Shape shape_of(const py::array& pixels)
{
    const auto ndim = pixels.ndim();
    if (ndim != 2 && ndim != 3) {
        throw py::value_error("pixels must be (height, width) or (height, width, channels), not " +
                              std::to_string(ndim) + "-dimensional");
    }
    // Example: an array of shape (480, 640, 3) gives width 640, height 480 and 3 channels, while
    // (480, 640) gives one channel. A third axis of length 0 or 5 is rejected.
    const auto channels = ndim == 2 ? py::ssize_t{1} : pixels.shape(2);
    if (channels < 1 || channels > 4) {
        throw py::value_error("pixels must have 1 to 4 channels (grey, grey+alpha, RGB, RGBA), not " +
                              std::to_string(channels));
    }
    // Both sides are checked against this limit before the casts below, so the narrowing to
    // uint32_t can never wrap.
    constexpr py::ssize_t kLargest = 65536;
    if (pixels.shape(0) < 1 || pixels.shape(1) < 1 || pixels.shape(0) > kLargest || pixels.shape(1) > kLargest) {
        throw py::value_error("pixels must be 1 to 65536 texels a side");
    }
    return {static_cast<uint32_t>(pixels.shape(1)), static_cast<uint32_t>(pixels.shape(0)),
            static_cast<uint32_t>(channels)};
}

std::string dtype_name(const py::array& pixels)
{
    // The dtype's printed name, such as "int32", used only in the TypeError messages.
    return py::str(pixels.dtype()).cast<std::string>();
}

// Builds a uint8 array of the same shape and converts every sample with round. The input must
// already be C-contiguous, since the loop walks both buffers as flat runs of size() samples.
template <class Sample, class Round>
py::array_t<uint8_t, py::array::c_style> rounded(const py::array_t<Sample, py::array::c_style>& deep, Round round)
{
    py::array_t<uint8_t, py::array::c_style> out(std::vector<py::ssize_t>(deep.shape(), deep.shape() + deep.ndim()));
    const Sample* from = deep.data();
    uint8_t* to = out.mutable_data();
    const auto count = static_cast<size_t>(deep.size());
    // The GIL is released only after both arrays exist and their raw pointers are taken. From
    // there the loop touches plain memory, and the GIL comes back when released goes out of scope.
    py::gil_scoped_release released;
    for (size_t i = 0; i < count; ++i) {
        to[i] = round(from[i]);
    }
    return out;
}

// The array as 8-bit samples in C order; a copy only where it is not so
// already. 16-bit and float samples (what read() gives for 16-bit PNG and
// float DDS files) are rounded to 8 bits as write_dds rounds them.
py::array_t<uint8_t, py::array::c_style> bytes_of(const py::array& pixels)
{
    if (pixels.dtype().is(py::dtype::of<uint8_t>())) {
        return py::array_t<uint8_t, py::array::c_style>::ensure(pixels);
    }
    if (pixels.dtype().is(py::dtype::of<uint16_t>())) {
        const auto deep = py::array_t<uint16_t, py::array::c_style>::ensure(pixels);
        // Rounds to the nearest of 0-255. For example, 65535 gives (16711425 + 32767) / 65535 =
        // 255, 128 gives 65407 / 65535 = 0 and 129 gives 65662 / 65535 = 1. The largest
        // intermediate, 16744192, fits easily in unsigned 32 bits.
        return rounded(deep, [](uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); });
    }
    if (pixels.dtype().is(py::dtype::of<float>())) {
        const auto deep = py::array_t<float, py::array::c_style>::ensure(pixels);
        return rounded(deep, [](float v) {
            // Values are clamped to 0.0-1.0, and any value that fails both comparisons, NaN
            // included, becomes 0. lround rounds halves away from zero, so 0.5 scales to 127.5 and
            // gives 128, while 2.0 gives 255.
            const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; // NaN: 0
            return static_cast<uint8_t>(std::lround(clamped * 255.0f));
        });
    }
    throw py::type_error("pixels must be an array of uint8, uint16 or float32 (0.0-1.0), not " + dtype_name(pixels));
}

skarvel::PictureView view_of(const py::array_t<uint8_t, py::array::c_style>& pixels, const Shape& shape, bool srgb)
{
    // The view borrows pixels' buffer without copying it, so the array passed in must outlive
    // every use of the view.
    return {pixels.data(), shape.width, shape.height, shape.channels, 0, srgb};
}

// A library picture holding a copy of an 8-bit, 16-bit or float32 array.
skarvel::Picture picture_of(const py::array& pixels, bool srgb)
{
    // The shape is validated before the dtype, so an array that is bad on both counts raises the
    // shape's ValueError.
    const Shape shape = shape_of(pixels);
    skarvel::Picture picture;
    picture.width = shape.width;
    picture.height = shape.height;
    picture.channels = shape.channels;
    picture.srgb = srgb;
    // Holds the C-ordered array, which may be a converted copy, until its bytes have been copied
    // into picture.samples below.
    py::array contiguous;
    if (pixels.dtype().is(py::dtype::of<uint8_t>())) {
        picture.type = skarvel::SampleType::u8;
        contiguous = py::array_t<uint8_t, py::array::c_style>::ensure(pixels);
    } else if (pixels.dtype().is(py::dtype::of<uint16_t>())) {
        picture.type = skarvel::SampleType::u16;
        contiguous = py::array_t<uint16_t, py::array::c_style>::ensure(pixels);
    } else if (pixels.dtype().is(py::dtype::of<float>())) {
        picture.type = skarvel::SampleType::f32;
        contiguous = py::array_t<float, py::array::c_style>::ensure(pixels);
    } else {
        throw py::type_error("pixels must be an array of uint8, uint16 or float32, not " + dtype_name(pixels));
    }
    const auto* first = static_cast<const uint8_t*>(contiguous.data());
    // Copies size_bytes() from the first sample. This is only correct because ensure with c_style
    // leaves the samples in one contiguous run of the matching dtype.
    picture.samples.assign(first, first + picture.size_bytes());
    return picture;
}

// ---------------------------------------------------------------- arrays out

// The picture as an array that owns it: its samples are not copied.
py::array array_of(skarvel::Picture&& picture)
{
    // Moving the Picture moves its sample vector, which keeps the same buffer. The pointer taken
    // below therefore points at the very samples the library produced.
    auto owned = std::make_unique<skarvel::Picture>(std::move(picture));
    std::vector<py::ssize_t> shape{owned->height, owned->width};
    if (owned->channels > 1) {
        shape.push_back(owned->channels);
    }
    const auto sample = static_cast<py::ssize_t>(skarvel::sample_bytes(owned->type));
    // Rows step by row_bytes() as the picture reports it, texels by sample size times channels,
    // and channels by one sample. Example: RGBA uint8 gives strides (row_bytes, 4, 1). A
    // one-channel picture drops the third axis and its stride.
    std::vector<py::ssize_t> strides{static_cast<py::ssize_t>(owned->row_bytes()), sample * owned->channels};
    if (owned->channels > 1) {
        strides.push_back(sample);
    }
    // Any type other than u8 and u16 is exposed as float32, as sample_type_name names it.
    const py::dtype type = owned->type == skarvel::SampleType::u8    ? py::dtype::of<uint8_t>()
                           : owned->type == skarvel::SampleType::u16 ? py::dtype::of<uint16_t>()
                                                                     : py::dtype::of<float>();
    void* data = owned->samples.data();
    // The capsule becomes the owner of the Picture and deletes it when NumPy frees the array. The
    // unique_ptr lets go only after the capsule exists, so a throw while building the capsule
    // still frees the picture.
    py::capsule keeper(owned.get(), [](void* held) { delete static_cast<skarvel::Picture*>(held); });
    owned.release();
    return py::array(type, shape, strides, data, keeper);
}

std::string_view layout_name(skarvel::Layout layout)
{
    switch (layout) {
    case skarvel::Layout::single: return "single";
    case skarvel::Layout::cube_map: return "cube_map";
    case skarvel::Layout::array: return "array";
    case skarvel::Layout::volume: return "volume";
    }
    // Reached only for a value outside the four named layouts, which is then reported as "single".
    return "single";
}

std::string_view sample_type_name(skarvel::SampleType type)
{
    return type == skarvel::SampleType::u8 ? "uint8" : type == skarvel::SampleType::u16 ? "uint16" : "float32";
}

py::dict dict_of(const skarvel::ImageFacts& facts)
{
    py::dict info;
    info["type"] = std::string(skarvel::file_type_name(facts.type));
    info["width"] = facts.width;
    info["height"] = facts.height;
    info["channels"] = facts.channels;
    info["dtype"] = std::string(sample_type_name(facts.sample_type));
    info["srgb"] = facts.srgb;
    info["bits_per_pixel"] = facts.bits_per_pixel;
    info["palette_colours"] = facts.palette_colours;
    info["mip_levels"] = facts.mip_levels;
    info["layout"] = std::string(layout_name(facts.layout));
    info["alpha_in_file"] = facts.alpha_in_file;
    // Only DDS dicts carry surface_format and dx10_header, so Python callers reading other file
    // types must not index those keys directly.
    if (facts.type == skarvel::FileType::dds) {
        info["surface_format"] = facts.surface_format;
        info["dx10_header"] = facts.dx10_header;
    }
    return info;
}

// ---------------------------------------------------------------- sources

bool is_path(const py::object& source)
{
    // Both str and any os.PathLike count as a path. A bytes object does not, so bytes are always
    // read as file contents, never as a file name.
    return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

std::filesystem::path path_of(const py::object& source)
{
    // Converts through pybind11's filesystem caster, which accepts both str and os.PathLike.
    return source.cast<std::filesystem::path>();
}

// Bytes-like objects (bytes, bytearray, memoryview, a uint8 array) as one span.
struct HeldBytes {
    // While the buffer_info lives, the exporting object keeps its memory in place, so the span is
    // valid only as long as this HeldBytes is.
    py::buffer_info buffer;
    std::span<const uint8_t> span() const
    {
        // The length is in bytes: for example, a uint16 array of 10 elements gives a span of 20
        // bytes.
        return {static_cast<const uint8_t*>(buffer.ptr), static_cast<size_t>(buffer.size * buffer.itemsize)};
    }
};

HeldBytes bytes_held(const py::object& source)
{
    // Checking for the buffer protocol before requesting it lets an object without it raise this
    // module's TypeError message.
    if (!PyObject_CheckBuffer(source.ptr())) {
        throw py::type_error("expected a path or a bytes-like object");
    }
    py::buffer_info buffer = py::reinterpret_borrow<py::buffer>(source).request();
    // A strided view, such as a memoryview sliced with a step, is rejected, because span()
    // presents the data as one unbroken run.
    if (!PyBuffer_IsContiguous(buffer.view(), 'C')) {
        throw py::value_error("the bytes must be contiguous");
    }
    return {std::move(buffer)};
}

// ---------------------------------------------------------------- calls

py::bytes encode(const py::array& pixels, const std::string& format, const std::string& effort, bool srgb, int threads,
                 bool dither)
{
    // Shape, format, dtype and effort are all checked while the GIL is held, so bad arguments
    // raise before any work is started.
    const Shape shape = shape_of(pixels);
    const auto block_format = take(skarvel::parse_block_format(format));
    const auto contiguous = bytes_of(pixels);
    skarvel::EncodeOptions options;
    options.effort = effort_named(effort);
    options.srgb = srgb;
    options.threads = threads;
    options.dither = dither;
    const auto view = view_of(contiguous, shape, srgb);
    // blocks starts out holding an error and is replaced inside the GIL-free block. It is taken
    // only after that block, because raising needs the GIL.
    skarvel::Result<std::vector<uint8_t>> blocks = skarvel::Error{};
    {
        py::gil_scoped_release released;
        // The view points into contiguous, which this function keeps alive across the call.
        blocks = skarvel::encode_blocks(view, block_format, options);
    }
    const auto bytes = take(std::move(blocks));
    // Copies the encoded blocks into a new Python bytes object; the vector is freed on return.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), static_cast<py::ssize_t>(bytes.size()));
}

py::array decode(const py::object& data, const std::string& format, uint32_t width, uint32_t height)
{
    const auto block_format = take(skarvel::parse_block_format(format));
    // The format is parsed first, so an unknown format name raises before the caller's buffer is
    // requested.
    const HeldBytes held = bytes_held(data);
    skarvel::Result<skarvel::Picture> picture = skarvel::Error{};
    {
        py::gil_scoped_release released;
        picture = skarvel::decode_blocks(held.span(), block_format, width, height);
    }
    // The decoded picture becomes the array's owner, so its samples are not copied.
    return array_of(take(std::move(picture)));
}

py::tuple read_source(const py::object& source)
{
    skarvel::Result<skarvel::Image> image = skarvel::Error{};
    if (is_path(source)) {
        const auto path = path_of(source);
        py::gil_scoped_release released;
        image = skarvel::load_image(path);
    } else {
        // held is declared before released, so when the block ends the GIL is taken back first and
        // only then is the buffer released.
        const HeldBytes held = bytes_held(source);
        py::gil_scoped_release released;
        image = skarvel::load_image(held.span());
    }
    // Taken after the GIL-free block, so a failed load raises with the GIL held.
    skarvel::Image loaded = take(std::move(image));
    py::dict facts = dict_of(loaded.facts);
    return py::make_tuple(array_of(std::move(loaded.picture)), facts);
}

py::dict info(const py::object& source)
{
    skarvel::Result<skarvel::ImageFacts> facts = skarvel::Error{};
    if (is_path(source)) {
        const auto path = path_of(source);
        py::gil_scoped_release released;
        // Only the file's facts are asked for; no Picture is built, unlike read().
        facts = skarvel::image_info(path);
    } else {
        const HeldBytes held = bytes_held(source);
        py::gil_scoped_release released;
        facts = skarvel::image_info(held.span());
    }
    return dict_of(take(std::move(facts)));
}

// The keyword arguments of write_dds and dds_bytes, as skarvel-cli's DDS options.
struct DdsArguments {
    // Empty (None) leaves the format to choose_format's defaults as described in kDdsOptionsHelp.
    std::optional<std::string> format;
    std::string effort = "normal";
    // None means the full chain and is stored as 0 by options_of.
    std::optional<int> mips;
    std::string mip_filter = "box";
    bool srgb = false;
    bool dx10 = false;
    bool normal_map = false;
    bool alpha_threshold = false;
    // None leaves coverage keeping off; otherwise an alpha reference value.
    std::optional<int> keep_coverage;
    bool cube = false;
    bool dither = true;
    // 0 means every core, as kDdsOptionsHelp says.
    int threads = 0;
};

skarvel::DdsWriteOptions options_of(const DdsArguments& arguments)
{
    skarvel::DdsWriteOptions options;
    if (arguments.format) {
        // choose_format fills options from the format name and raises through take when the name
        // is unknown.
        take(skarvel::choose_format(options, *arguments.format));
    }
    // sRGB and DX10 may come from a DXGI name as well as from the flags.
    options.srgb = options.srgb || arguments.srgb;
    options.dx10 = options.dx10 || arguments.dx10;
    options.effort = effort_named(arguments.effort);
    // Values below 1 are refused: 0 already stands for the full chain internally, so mips=0 from
    // Python would otherwise silently produce a full chain.
    if (arguments.mips && *arguments.mips < 1) {
        throw py::value_error("mips must be 1 or more (1: the top level only), or None for the full chain");
    }
    // Example: mips=None gives 0 (the full chain), while mips=1 gives the top level only.
    options.mip_levels = arguments.mips.value_or(0);
    options.filter = take(skarvel::parse_mip_filter(arguments.mip_filter));
    options.normal_map = arguments.normal_map;
    options.alpha_threshold = arguments.alpha_threshold;
    options.keep_coverage = arguments.keep_coverage;
    options.cube = arguments.cube;
    options.dither = arguments.dither;
    options.threads = arguments.threads;
    return options;
}

DdsArguments arguments_of(const py::kwargs& keywords)
{
    DdsArguments arguments;
    // write_dds and dds_bytes take **kwargs, so each name is matched here by hand. A value of the
    // wrong type fails in its cast and raises before any options are built.
    for (const auto& [key, value] : keywords) {
        const auto name = key.cast<std::string>();
        if (name == "format") {
            arguments.format = value.cast<std::optional<std::string>>();
        } else if (name == "effort") {
            arguments.effort = value.cast<std::string>();
        } else if (name == "mips") {
            arguments.mips = value.cast<std::optional<int>>();
        } else if (name == "mip_filter") {
            arguments.mip_filter = value.cast<std::string>();
        } else if (name == "srgb") {
            arguments.srgb = value.cast<bool>();
        } else if (name == "dx10") {
            arguments.dx10 = value.cast<bool>();
        } else if (name == "normal_map") {
            arguments.normal_map = value.cast<bool>();
        } else if (name == "alpha_threshold") {
            arguments.alpha_threshold = value.cast<bool>();
        } else if (name == "keep_coverage") {
            arguments.keep_coverage = value.cast<std::optional<int>>();
        } else if (name == "cube") {
            arguments.cube = value.cast<bool>();
        } else if (name == "dither") {
            arguments.dither = value.cast<bool>();
        } else if (name == "threads") {
            arguments.threads = value.cast<int>();
        } else {
            // Mirrors Python's own TypeError for an unknown keyword, so a misspelt option is never
            // silently ignored.
            throw py::type_error("unexpected keyword argument '" + name + "'");
        }
    }
    return arguments;
}

// Returns the unchecked result; the caller takes it after the GIL is back.
skarvel::Result<std::vector<uint8_t>> dds_of(const py::array& pixels, const skarvel::DdsWriteOptions& options)
{
    // uint8 input is borrowed through a view with no sample copy. contiguous is declared before
    // released, so the GIL is taken back before the array is let go.
    if (pixels.dtype().is(py::dtype::of<uint8_t>())) {
        const Shape shape = shape_of(pixels);
        const auto contiguous = bytes_of(pixels);
        const auto view = view_of(contiguous, shape, options.srgb);
        py::gil_scoped_release released;
        return skarvel::write_dds(view, options);
    }
    // 16-bit and float32 arrays are copied at full depth into a Picture, so the library gets the
    // original samples rather than ones rounded by bytes_of.
    const auto picture = picture_of(pixels, options.srgb);
    py::gil_scoped_release released;
    return skarvel::write_dds(picture, options);
}

py::bytes dds_bytes(const py::array& pixels, const py::kwargs& keywords)
{
    // Keywords are parsed and turned into options before the pixels are looked at, so an option
    // error raises before any copy is made.
    const auto bytes = take(dds_of(pixels, options_of(arguments_of(keywords))));
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), static_cast<py::ssize_t>(bytes.size()));
}

void write_dds(const std::filesystem::path& path, const py::array& pixels, const py::kwargs& keywords)
{
    const auto options = options_of(arguments_of(keywords));
    // Unlike dds_bytes, this path always copies the pixels into a Picture, uint8 included.
    const auto picture = picture_of(pixels, options.srgb);
    skarvel::Result<void> written;
    {
        py::gil_scoped_release released;
        written = skarvel::write_dds_file(picture, path, options);
    }
    // Checked after the GIL is back; a failed write raises OSError, ValueError or MemoryError as
    // raise() maps it.
    take(std::move(written));
}

py::list mip_chain(const py::array& pixels, int levels, const std::string& mip_filter, bool srgb, bool normal_map,
                   bool alpha_threshold, std::optional<int> keep_coverage, int threads)
{
    skarvel::MipOptions options;
    options.levels = levels;
    // Options are parsed before the pixels are copied, so an unknown filter name raises before
    // that copy.
    options.filter = take(skarvel::parse_mip_filter(mip_filter));
    options.srgb = srgb;
    options.normal_map = normal_map;
    options.alpha_threshold = alpha_threshold;
    options.keep_coverage = keep_coverage;
    options.threads = threads;
    const auto picture = picture_of(pixels, srgb);
    skarvel::Result<std::vector<skarvel::Picture>> chain = skarvel::Error{};
    {
        py::gil_scoped_release released;
        chain = skarvel::make_mip_chain(picture, options);
    }
    py::list arrays;
    // Each level is moved into its own array, which then owns that level's samples.
    for (auto& level : take(std::move(chain))) {
        arrays.append(array_of(std::move(level)));
    }
    return arrays;
}

// Shared tail of the write_dds and dds_bytes docstrings; it documents the keywords arguments_of
// accepts.
constexpr const char* kDdsOptionsHelp = R"(Keyword options, as skarvel-cli -t dds takes them:
  format: "dxt1", "dxt1a", "dxt3", "dxt5", "bc4", "bc5", "bc7", "a8r8g8b8", "r8g8b8", "a4r4g4b4",
          "a1r5g5b5", "x1r5g5b5", "r5g6b5", "r8g8b8a8" or a DXGI name ("BC7_UNORM_SRGB", ...); None: the
          desktop program's choice (DXT3 with a full chain for power-of-two sides from 16, else A8R8G8B8)
  effort: "fast", "normal" or "best"          mips: levels, 1 = top only; None: the full chain
  mip_filter: "box", "triangle", "kaiser", "lanczos", "mitchell"
  srgb, dx10, normal_map, alpha_threshold, cube: bool     keep_coverage: alpha reference 0-255 or None
  dither: ordered dither before 5:6:5 and other reduced formats (default True)
  threads: worker threads, 0 = every core)";

} // namespace

PYBIND11_MODULE(skarvel, module)
{
    module.doc() = "Skarvel's texture compressor and picture readers: BC1-BC7 blocks, DDS files with mip-map chains, "
                   "and DDS, BMP, TGA, PSD, PNG and JPEG reading, on NumPy arrays.";
    module.attr("__version__") = std::string(skarvel::version());
    // Static, so the exception type lives for the whole process. UnreadableError derives from
    // ValueError, so except ValueError catches it as well.
    static py::exception<std::runtime_error> unreadable(module, "UnreadableError", PyExc_ValueError);
    // raise() reads this handle. It holds no reference of its own, so it relies on the static
    // above, which must be set before any call can fail.
    unreadable_error_type = unreadable;
    unreadable.doc() = "The bytes are no picture of a known type, or the file is damaged or cut short.";

    // kw_only makes effort, srgb, threads and dither keyword-only: encode(pixels, "bc7", "best")
    // is rejected.
    module.def("encode", &encode, py::arg("pixels"), py::arg("format"), py::kw_only(), py::arg("effort") = "normal",
               py::arg("srgb") = false, py::arg("threads") = 0, py::arg("dither") = false,
               R"(Encode an array of (height, width[, channels]) as raw blocks: uint8, or
uint16 and float32 (0.0-1.0) rounded to 8 bits as write_dds rounds them.

format: "bc1" ("dxt1"), "bc1a", "bc2" ("dxt3"), "bc3" ("dxt5"), "bc4", "bc5" or "bc7".
effort: "fast", "normal" or "best". The blocks run over every core (threads=0)
with the GIL released; the bytes are the top level skarvel-cli writes with
--no-mips --no-dither (dither=True adds the ordered dither before 5:6:5).
Returns bytes, rows of 4x4 blocks top first.)");
    module.def("decode", &decode, py::arg("data"), py::arg("format"), py::arg("width"), py::arg("height"),
               R"(Decode raw blocks into a uint8 array: (height, width) for BC4, else
(height, width, 3), or (height, width, 4) where some texel is not opaque.)");
    module.def("read", &read_source, py::arg("source"),
               R"(Read a DDS, BMP, TGA, PSD, PNG or JPEG file (a path or its bytes).

Returns (pixels, info): an array of (height, width) for grey or
(height, width, channels), uint8, uint16 (16-bit PNG and PSD) or float32
(float DDS), and the dict info() gives.)");
    module.def("info", &info, py::arg("source"),
               R"(What a picture file holds: type, width, height, channels, dtype, srgb,
bits_per_pixel, palette_colours, mip_levels, layout, alpha_in_file, and for
DDS surface_format and dx10_header.)");
    // Only path and pixels are declared; every DDS option arrives through kwargs and is checked by
    // arguments_of.
    module.def("write_dds", &write_dds, py::arg("path"), py::arg("pixels"),
               (std::string("Write pixels as a DDS file, whole or not at all.\n\n") + kDdsOptionsHelp).c_str());
    module.def("dds_bytes", &dds_bytes, py::arg("pixels"),
               (std::string("The DDS file write_dds would write, as bytes.\n\n") + kDdsOptionsHelp).c_str());
    module.def("mip_chain", &mip_chain, py::arg("pixels"), py::kw_only(), py::arg("levels") = 0,
               py::arg("mip_filter") = "box", py::arg("srgb") = false, py::arg("normal_map") = false,
               py::arg("alpha_threshold") = false, py::arg("keep_coverage") = py::none(), py::arg("threads") = 0,
               "The levels write_dds would encode (the top one first), as uint8 arrays; levels=0: the full chain.");
}
