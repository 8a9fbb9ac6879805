#pragma once
// The preview picture holder: one picture, loaded from the program's own
// resources or from an image file, drawn fitted into a square of one window,
// with the facts of the last loaded file for the information panel.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "ui/preview_decode.h"

class CImageRes {
public:
    // Only composes the temporary file's name: it runs before the platform
    // backend exists, so it asks nothing of it.
    CImageRes();
    // Releases the picture and deletes the temporary file, if this process
    // wrote it.
    ~CImageRes();

    CImageRes(const CImageRes&) = delete;
    CImageRes& operator=(const CImageRes&) = delete;

    bool get_window_dc(platform::Window* window);
    bool release_window_dc();
    bool load_resource(uint16_t id, const char* type);
    bool load_file(const char* path);
    // True also when the decoder failed for a reason other than an
    // unsupported format; the callers then see no picture.
    bool load_image_data(const uint8_t* data, int32_t count);
    bool render(int side);
    void release_picture();

    platform::DeviceContext* hDC = nullptr;
    platform::Window* hWnd = nullptr;
    bool bRedrawParent = false;
    int32_t nHeight = 0;
    float fWeight = 0.0f;
    int32_t nWidth = 0;
    int32_t nMipmaps = 0;
    uint8_t nBitsPerPixel = 0;
    bool bAlpha = false;
    uint32_t nColoursUsed = 0;
    std::unique_ptr<platform::Picture> pPicture;
    std::string szTempFile; // grows to the program's folder: never cut
    int32_t nBufferSize = 0;
    int32_t nPictureHeight = 0;
    int32_t nDataSize = 0;
    int32_t nPictureWidth = 0;

private:
    // Set once a conversion-route load has written szTempFile: a file of
    // that name that this process never wrote is not ours to delete.
    bool bTempFileWritten = false;

    void take_facts(const char* path, const PreviewDecode& decoded);
    bool read_whole_file(const char* path, std::unique_ptr<uint8_t[]>& pBuffer, bool log_open_failure, int read_line);
    bool convert_to_temp_jpeg(const image::Picture& picture);
    bool finish_load(bool loaded);
    void repaint();
};

// The one instance; built after app_log and destroyed before it.
extern CImageRes img_res;

// The temporary preview file: eight digits and ".jpg" in the folder of the
// given program file (the folder keeps its trailing separator).
std::string temp_preview_name(const std::string& module_file, int number);
// Where the preview file goes when the program's own folder cannot take it
// (an installed program in /usr/bin): a private folder of the user's,
// $XDG_RUNTIME_DIR/skarvel, else $HOME/.cache/skarvel; empty when neither is known.
std::string private_preview_folder(const char* runtime_dir, const char* home);
// temp_preview_name in the program's folder when it is writable, else in
// the private folder.
std::string choose_preview_file(const std::string& module_file, bool module_folder_writable, const char* runtime_dir,
                                const char* home, int number);
// The folder of the running program's file, from /proc/self/exe.
std::string own_module_file();
