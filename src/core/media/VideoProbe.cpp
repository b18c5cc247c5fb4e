// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/media/VideoProbe.h"

#include <QFile>
#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>

namespace ombrel {

namespace {

// A probe score this high means the content itself matched a container, not only its name.
constexpr int kConvincingScore = AVPROBE_SCORE_MAX / 2;
// Packets read after the seek before the nearest decoded frame is taken.
constexpr int kMaxPacketsAfterSeek = 600;

// These deleters let unique_ptr own FFmpeg's objects, so the early returns further down release
// whatever was opened by then.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerFreer>;

FormatPtr openFile(const QString& path) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    // The explicit "file:" prefix keeps a path that contains a colon from being read as a protocol
    // name.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int rc = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether or not opening worked.
    av_dict_free(&options);
    if (rc < 0) return {};
    // Ownership starts after the check: a failed open has already freed the context. From here on,
    // a failure closes the file through FormatPtr.
    FormatPtr format(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return {};
    return format;
}

// Length in milliseconds, 0 when unknown. The container's value is in microseconds, so 5000000 /
// 1000 gives 5000. Failing that, the stream's own value is used: 450000 ticks of 1/90000 s also
// give 5000. `stream` may be null.
qint64 durationOf(const AVFormatContext* format, const AVStream* stream) {
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return format->duration / (AV_TIME_BASE / 1000);
    if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return qint64(double(stream->duration) * av_q2d(stream->time_base) * 1000.0);
    return 0;
}

// The picture stream: a video stream that is not a cover picture.
AVStream* pictureStream(AVFormatContext* format) {
    // Skipping attached pictures makes a music file with cover art count as sound instead of as a
    // one-frame video.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* s = format->streams[i];
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return s;
    }
    return nullptr;
}

// A sound stream counts when this FFmpeg build has a decoder for it; nothing is decoded to prove
// it.
bool hasSound(const AVFormatContext* format) {
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            avcodec_find_decoder(format->streams[i]->codecpar->codec_id))
            return true;
    return false;
}

// Degrees the picture is turned clockwise when shown.
int rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The display matrix is nine 32-bit integers; shorter data would be read past its end, so it
    // counts as no rotation.
    if (!matrix || size < 9 * sizeof(int32_t)) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) return 0;
    // FFmpeg reports the angle counterclockwise, hence the minus sign. 90 becomes quarter -1, and
    // as % keeps the sign in C++, adding 4 before the second % turns that into 3, or 270 degrees
    // clockwise.
    const int quarter = int(std::lround(-counterClockwise / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// The stored width stretched by the pixel shape.
int displayWidth(const AVCodecParameters* p) {
    const AVRational sar = p->sample_aspect_ratio;
    // An unset pixel shape has a zero numerator and means square pixels here. With 16:15, a stored
    // width of 720 is shown as 768.
    if (sar.num <= 0 || sar.den <= 0) return p->width;
    return std::max(1, int(std::lround(double(p->width) * sar.num / sar.den)));
}

// Decodes the first frame at or after `target` (in the stream's time base), or the last
// one decoded when the file ends or the packet budget runs out first.
FramePtr decodeFrameNear(AVFormatContext* format, AVStream* stream, AVCodecContext* codec, qint64 target) {
    // `frame` receives the decoder's output and `kept` holds the latest picture, so there is
    // something to return when the target is not reached.
    FramePtr frame(av_frame_alloc());
    FramePtr kept(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !kept || !packet) return {};
    bool haveKept = false;
    bool draining = false;
    int packets = 0;
    for (;;) {
        for (;;) {
            const int rc = avcodec_receive_frame(codec, frame.get());
            // The decoder wants more input, which the packet part of the outer loop supplies.
            if (rc == AVERROR(EAGAIN)) break;
            if (rc < 0) return haveKept ? std::move(kept) : FramePtr(); // the end, or a damaged stream
            const qint64 pts = frame->best_effort_timestamp;
            // av_frame_move_ref overwrites its destination without releasing it, so the previous
            // picture must be let go first.
            av_frame_unref(kept.get());
            av_frame_move_ref(kept.get(), frame.get());
            haveKept = true;
            // A frame without a timestamp cannot be compared with the target and is taken as it
            // comes.
            if (pts == AV_NOPTS_VALUE || pts >= target) return kept;
        }
        // The budget counts packets of this stream; those of other streams are skipped below
        // without being counted.
        if (draining || packets >= kMaxPacketsAfterSeek) return haveKept ? std::move(kept) : FramePtr();
        int rc = 0;
        while ((rc = av_read_frame(format, packet.get())) >= 0 && packet->stream_index != stream->index)
            av_packet_unref(packet.get());
        if (rc < 0) {
            draining = true;
            // A null packet starts draining, so frames the decoder still holds back for reordering
            // come out. Any read error takes this way, not just the end of the file.
            avcodec_send_packet(codec, nullptr);
            continue;
        }
        ++packets;
        // The decoder was emptied up to EAGAIN above and so has room for input. The result is
        // ignored, so a packet it rejects does not end the search.
        avcodec_send_packet(codec, packet.get());
        av_packet_unref(packet.get());
    }
}

// Scales to shownWidth, which applies the pixel shape in the same pass, and does not enlarge.
// 1920x1080 with maxSide 400 becomes 400x225. Turning comes last; quarter turns swap the sides and
// keep the limit.
QImage toImage(const AVFrame* frame, int shownWidth, int maxSide, int rotation) {
    const int longer = std::max(shownWidth, frame->height);
    const double f = longer > maxSide ? double(maxSide) / longer : 1.0;
    const int w = std::max(1, int(std::lround(shownWidth * f)));
    const int h = std::max(1, int(std::lround(frame->height * f)));
    ScalerPtr scaler(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), w, h,
                                    AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler) return {};
    QImage image(w, h, QImage::Format_RGB888);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    // QImage pads rows to a multiple of 4 bytes, so the stride can exceed w * 3: 225 pixels take
    // 675 bytes but a row has 676.
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) return {};
    return rotation == 0 ? image : image.transformed(QTransform().rotate(rotation));
}

} // namespace

bool looksLikeMedia(const QByteArray& head, const QString& name) {
    QByteArray padded = head;
    // FFmpeg's probes may read past the end of the data and require this many zero bytes there.
    // buf_size below leaves the padding out.
    padded.append(AVPROBE_PADDING_SIZE, '\0');
    const QByteArray fileName = QFile::encodeName(name);
    AVProbeData probe{};
    probe.filename = fileName.constData();
    probe.buf = reinterpret_cast<unsigned char*>(padded.data());
    probe.buf_size = int(head.size());
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    return format && score >= kConvincingScore;
}

// Fills the facts step by step and returns what it has at the first failure. playable stays false
// until a frame has been decoded or, without a picture stream, sound was found; durationMs may be
// set even when playable is false.
VideoFacts probeVideo(const QString& path, int maxSide) {
    VideoFacts facts;
    const FormatPtr format = openFile(path);
    if (!format) return facts;
    AVStream* stream = pictureStream(format.get());
    facts.durationMs = durationOf(format.get(), stream);
    if (!stream) {
        facts.playable = hasSound(format.get());
        if (!facts.playable) facts.durationMs = 0;
        return facts;
    }
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return facts;
    // Must be set before avcodec_open2. Frame threading would delay the output by further packets,
    // while a single frame is wanted here.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return facts;

    qint64 target = 0;
    if (facts.durationMs > 0) {
        // A tenth into the file: 60000 ms gives 6000 ms, which is 540000 in a time base of
        // 1/90000.
        const qint64 at = facts.durationMs / 10;
        target = av_rescale_q(at, AVRational{1, 1000}, stream->time_base);
        // Timestamps need not begin at 0, so the stream's own start is added.
        if (stream->start_time != AV_NOPTS_VALUE) target += stream->start_time;
        // Seeking backward lands on a key frame at or before the target, from which
        // decodeFrameNear decodes forward. If that fails, the search restarts from the beginning
        // with target 0.
        if (av_seek_frame(format.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
            av_seek_frame(format.get(), stream->index, 0, AVSEEK_FLAG_BACKWARD);
            target = 0;
        }
        avcodec_flush_buffers(codec.get());
    }
    const FramePtr frame = decodeFrameNear(format.get(), stream, codec.get(), target);
    if (!frame) return facts;

    const int rotation = rotationOf(stream);
    const int shownWidth = displayWidth(stream->codecpar);
    // A quarter turn swaps the sides, so the stretched width becomes the shown height.
    const bool turned = rotation == 90 || rotation == 270;
    facts.playable = true;
    facts.width = turned ? stream->codecpar->height : shownWidth;
    facts.height = turned ? shownWidth : stream->codecpar->height;
    facts.frame = toImage(frame.get(), shownWidth, maxSide, rotation);
    return facts;
}

} // namespace ombrel
