/*
 * Builds a table of libav function pointers from a single macro list. The list applies a macro X
 * to pairs of library and function name; it is expanded below to declare the members of LibAv and
 * again in libav.cpp to look each one up with dlsym, so one new entry yields both the member and
 * its lookup. The library half of a pair must match a member of Libraries in libav.cpp. Callers
 * fetch the table with LoadLibAv, check it for null and call through its pointers, because a
 * direct call to a libav function would need the library at link time.
 */
#pragma once
// libav's demuxer, decoders and converters, opened with dlopen when the first
// movie is opened: a program that never plays a movie does not load the
// codec libraries and the hundred libraries they bring with them.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Every libav entry point the movie layer calls, by its own name.
#define VELMAR_LIBAV_FUNCTIONS(X)                                                                           \
  X(avutil, av_channel_layout_default)                                                                      \
  X(avutil, av_free)                                                                                        \
  X(avutil, av_freep)                                                                                       \
  X(avutil, av_frame_alloc)                                                                                 \
  X(avutil, av_frame_free)                                                                                  \
  X(avutil, av_frame_get_buffer)                                                                            \
  X(avutil, av_frame_unref)                                                                                 \
  X(avutil, av_log_set_level)                                                                               \
  X(avutil, av_malloc)                                                                                      \
  X(avutil, av_pix_fmt_desc_get)                                                                            \
  X(avcodec, av_packet_alloc)                                                                               \
  X(avcodec, av_packet_clone)                                                                               \
  X(avcodec, av_packet_free)                                                                                \
  X(avcodec, av_packet_unref)                                                                               \
  X(avcodec, avcodec_alloc_context3)                                                                        \
  X(avcodec, avcodec_find_decoder)                                                                          \
  X(avcodec, avcodec_flush_buffers)                                                                         \
  X(avcodec, avcodec_free_context)                                                                          \
  X(avcodec, avcodec_open2)                                                                                 \
  X(avcodec, avcodec_parameters_to_context)                                                                 \
  X(avcodec, avcodec_receive_frame)                                                                         \
  X(avcodec, avcodec_send_packet)                                                                           \
  X(avformat, av_find_best_stream)                                                                          \
  X(avformat, av_read_frame)                                                                                \
  X(avformat, avformat_alloc_context)                                                                       \
  X(avformat, avformat_close_input)                                                                         \
  X(avformat, avformat_find_stream_info)                                                                    \
  X(avformat, avformat_open_input)                                                                          \
  X(avformat, avformat_seek_file)                                                                           \
  X(avformat, avio_alloc_context)                                                                           \
  X(avformat, avio_context_free)                                                                            \
  X(swscale, sws_freeContext)                                                                               \
  X(swscale, sws_getCachedContext)                                                                          \
  X(swscale, sws_scale)                                                                                     \
  X(swresample, swr_alloc_set_opts2)                                                                        \
  X(swresample, swr_convert)                                                                                \
  X(swresample, swr_free)                                                                                   \
  X(swresample, swr_get_out_samples)                                                                        \
  X(swresample, swr_init)

// The members start out null and are filled by Load. LoadLibAv returns the table only when every
// lookup succeeded, so a caller holding a non-null pointer to it need not test single members. The
// one table is static and shared by all threads, is not written again after the load, and must not
// be freed by callers.
struct LibAv {
// Takes the pointer type from the libav header's own declaration, so calls through the table are
// type-checked like direct ones. The leading :: names the global function, not the member of the
// same name. The operand of decltype is not evaluated, so no link-time reference to the function
// arises. For example, X(avutil, av_free) becomes decltype(&::av_free) av_free = nullptr. The
// library argument is unused here.
#define VELMAR_LIBAV_MEMBER(library, name) decltype(&::name) name = nullptr;
  // An entry the headers do not declare fails to compile here, while one that the loaded library
  // lacks shows up only at run time, in Find.
  VELMAR_LIBAV_FUNCTIONS(VELMAR_LIBAV_MEMBER)
#undef VELMAR_LIBAV_MEMBER
};

// The entry points, loaded on the first call (from any thread); null when a
// library or an entry point is missing, which the first call writes to
// stderr as "libav: <library> cannot be opened: <reason>" or "libav: <library>
// has no <entry point>".
const LibAv* LoadLibAv();
