// stb_image_write from Debian's libstb-dev, compiled once for the preview.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
