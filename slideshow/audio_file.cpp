/*
 * Expands the stored-class macro for the music item declared in the header.
 */
#include "slideshow/audio_file.h"

#include "document/layout_json.h"

DS_DEFINE_STORED_CLASS(DS_AudioFile)
