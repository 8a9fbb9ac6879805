#pragma once
// DDS export of the image bound in DevIL: chooses DXT3 or A8R8G8B8 and
// whether a mip-map chain can be built (unless the caller's options choose),
// explains its choices in the log, fills the compressor's options record and
// writes the file.

#include <cstdint>

#include "dds/compress_dds.h"

// The compressor's options record for the whole run. Its run-wide fields are
// filled once, at the first export whose output file can be created; the
// per-image fields (mip-map mode, surface format, red/blue exchange) are set
// again for every image.
extern DdsProfile dds_profile;
extern bool bDdsProfileReady;
// Each rule that disables DXT3 or mip-maps is explained once per run.
extern bool bDxtExplained;
extern bool bMipmapsExplained;
// The output file's descriptor while one export runs, else -1.
extern int nDdsFile;
// Set by write_dds_bytes when a write fails or stops short.
extern bool bDdsWriteFailed;

// The options of every export that is given none: the command line sets
// them once before its run (worker processes inherit them); the desktop
// program leaves them unchosen. Not touched by reset_dds_export.
extern DdsOptions dds_run_options;

// Writes the image bound in DevIL to `output_path` as a DDS file. True when
// the whole file has been written and has replaced any earlier file of that
// name; on false an earlier file is left as it was, and the log says why.
// `options` carry what a caller chose beyond the profile; with nothing
// chosen the desktop program's rules hold. A format chosen there is written
// at any size, with a full chain unless a level count is chosen; a cube
// strip of the wrong shape or more levels than the chain has fail the file.
bool export_dds(const char* output_path, const DdsOptions& options = dds_run_options);

// Fills the run-wide fields of dds_profile, and the per-image ones from the
// image being exported; sets bDdsProfileReady and logs it.
void build_dds_profile();

// n is a multiple of 4 and at least 16.
bool check_dxt_dimension(uint32_t n);
// n is 1, 2, 4, 8 ...; 0 is not.
bool is_power_of_two(uint32_t n);

// The compressor's byte sink: writes to nDdsFile. Returns `count` when all
// bytes were written, else -1 with bDdsWriteFailed set.
int write_dds_bytes(int count, const void* bytes);

// Clears dds_profile to zero at the start of a pass; the next export fills it
// again.
void clear_dds_profile();
// Everything back to the state of a fresh process (tests).
void reset_dds_export();
