#pragma once
// DDS export of a picture: chooses DXT3 or A8R8G8B8 and
// whether a mip-map chain can be built (unless the caller's options choose),
// explains its choices in the log, fills the compressor's options record and
// writes the file.

#include <cstdint>
#include <string>

#include "dds_export/compress_dds.h"
#include "lib/dds/desktop_surface.h"
#include "dds_export/export_result.h"
#include "lib/image/picture.h"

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

// Writes `picture` to `output_path` as a DDS file; the log's
// entries name the picture `input_name`. Written when the whole file has
// replaced any earlier file of that name; otherwise an earlier file is left
// as it was, and the result says why. `options` carry what a caller chose
// beyond the profile (the encoder's effort, its threads).
DdsExportResult export_dds_file(const image::Picture& picture, const char* output_path, const std::string& input_name,
                                const DdsOptions& options = {});

// Fills the run-wide fields of dds_profile, and the per-image ones from the
// image being exported; sets bDdsProfileReady and logs it.
void build_dds_profile();

// The compressor's byte sink: writes to nDdsFile. Returns `count` when all
// bytes were written, else -1 with bDdsWriteFailed set.
int write_dds_bytes(int count, const void* bytes);

// Clears dds_profile to zero at the start of a pass; the next export fills it
// again.
void clear_dds_profile();
// Everything back to the state of a fresh process (tests).
void reset_dds_export();
