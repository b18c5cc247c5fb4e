/* SPDX-License-Identifier: GPL-3.0-or-later
 * Bridge between libmpv's blocking stream callbacks and the program's asynchronous
 * answers: each libmpv call becomes a numbered request to the program's callback, and
 * the calling libmpv thread sleeps on its stream's condition variable until the
 * program answers through kb_reply_open / kb_reply_read. */
#define _GNU_SOURCE
#include "kelbrin.h"

#include <mpv/stream_cb.h>

#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

typedef struct stream_node {
    uint64_t id;
    char* uri;
    int64_t size;
    int64_t position;
    /* Recursive: the callback runs with this lock held, and an answer given from
     * inside the callback takes it again on the same thread. */
    pthread_mutex_t lock;
    pthread_cond_t wake;
    int32_t waiting;
    int32_t cancelled;
    int64_t reply;
    /* libmpv's buffer while a read request is outstanding, NULL otherwise; it also
     * tells a read answer from an open answer. */
    char* read_dest;
    uint64_t read_capacity;
    struct stream_node* next;
    /* Guarded by streams_lock: one for the list, one per reply call working on the
     * node; the last one to let go frees it. This lets a reply drop streams_lock before
     * it takes the node's lock: an answer given inside the callback takes streams_lock
     * while its thread holds the node's lock, so holding them the other way round
     * anywhere else could deadlock. */
    uint32_t pins;
} stream_node;

static pthread_mutex_t streams_lock = PTHREAD_MUTEX_INITIALIZER;
static stream_node* streams; /* newest first */
static uint64_t next_id = 1;
static _Atomic(kb_request_fn) request_callback;

static void destroy_node(stream_node* node) {
    pthread_cond_destroy(&node->wake);
    pthread_mutex_destroy(&node->lock);
    free(node->uri);
    free(node);
}

/* Finds a listed stream and keeps it alive until unpin. */
static stream_node* pin(uint64_t id) {
    pthread_mutex_lock(&streams_lock);
    stream_node* node = streams;
    while (node && node->id != id)
        node = node->next;
    if (node) ++node->pins;
    pthread_mutex_unlock(&streams_lock);
    return node;
}

static void unpin(stream_node* node) {
    pthread_mutex_lock(&streams_lock);
    const int last = --node->pins == 0;
    pthread_mutex_unlock(&streams_lock);
    if (last) destroy_node(node);
}

/* Sends one request and waits for its answer. Entered with node->lock held once. */
static int64_t request(stream_node* node, uint64_t code, uint64_t a, uint64_t b) {
    const kb_request_fn callback = atomic_load(&request_callback);
    if (node->cancelled || !callback) return -1;
    node->waiting = 1;
    node->reply = -1;
    callback(node->id, code, a, b);
    while (node->waiting && !node->cancelled)
        pthread_cond_wait(&node->wake, &node->lock);
    node->waiting = 0;
    return node->cancelled ? -1 : node->reply;
}

static int64_t stream_read(void* cookie, char* buf, uint64_t nbytes) {
    stream_node* node = cookie;
    int64_t result = 0;
    pthread_mutex_lock(&node->lock);
    if (node->position < node->size) {
        node->read_dest = buf;
        node->read_capacity = nbytes;
        result = request(node, KB_REQUEST_READ, (uint64_t)node->position, nbytes);
        node->read_dest = NULL;
        node->read_capacity = 0;
        if (result > 0) node->position += result;
    }
    pthread_mutex_unlock(&node->lock);
    return result;
}

static int64_t stream_seek(void* cookie, int64_t offset) {
    stream_node* node = cookie;
    pthread_mutex_lock(&node->lock);
    const int64_t result = offset < 0 || offset > node->size ? MPV_ERROR_UNSUPPORTED : offset;
    if (result >= 0) node->position = offset;
    pthread_mutex_unlock(&node->lock);
    return result;
}

static int64_t stream_size(void* cookie) {
    stream_node* node = cookie;
    pthread_mutex_lock(&node->lock);
    const int64_t size = node->size;
    pthread_mutex_unlock(&node->lock);
    return size;
}

static void stream_close(void* cookie) {
    stream_node* node = cookie;
    const kb_request_fn callback = atomic_load(&request_callback);
    if (callback) callback(node->id, KB_REQUEST_CLOSE, 0, 0);
    pthread_mutex_lock(&streams_lock);
    stream_node** link = &streams;
    while (*link && *link != node)
        link = &(*link)->next;
    if (*link) *link = node->next;
    pthread_mutex_unlock(&streams_lock);
    unpin(node);
}

static void stream_cancel(void* cookie) {
    stream_node* node = cookie;
    pthread_mutex_lock(&node->lock);
    node->cancelled = 1;
    pthread_cond_broadcast(&node->wake);
    pthread_mutex_unlock(&node->lock);
}

static int init_node_sync(stream_node* node) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return -1;
    int rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(&node->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return -1;
    if (pthread_cond_init(&node->wake, NULL) != 0) {
        pthread_mutex_destroy(&node->lock);
        return -1;
    }
    return 0;
}

static int stream_open(void* user_data, char* uri, mpv_stream_cb_info* info) {
    (void)user_data;
    if (!atomic_load(&request_callback)) return MPV_ERROR_LOADING_FAILED;

    stream_node* node = calloc(1, sizeof *node);
    if (!node) return MPV_ERROR_LOADING_FAILED;
    node->uri = strdup(uri);
    if (!node->uri || init_node_sync(node) != 0) {
        free(node->uri);
        free(node);
        return MPV_ERROR_LOADING_FAILED;
    }
    node->pins = 1;

    pthread_mutex_lock(&streams_lock);
    node->id = next_id++;
    node->next = streams;
    streams = node;
    pthread_mutex_unlock(&streams_lock);

    pthread_mutex_lock(&node->lock);
    node->size = request(node, KB_REQUEST_OPEN, 0, 0);
    const int64_t size = node->size;
    if (size < 0) node->cancelled = 1;
    pthread_mutex_unlock(&node->lock);

    if (size < 0) {
        stream_close(node); /* tells the program the id is gone */
        return MPV_ERROR_LOADING_FAILED;
    }
    info->cookie = node;
    info->read_fn = stream_read;
    info->seek_fn = stream_seek;
    info->size_fn = stream_size;
    info->close_fn = stream_close;
    info->cancel_fn = stream_cancel;
    return 0;
}

KB_EXPORT void kb_init(kb_request_fn callback) {
    atomic_store(&request_callback, callback);
}

KB_EXPORT kb_stream_open_fn kb_open_fn(void) {
    return stream_open;
}

KB_EXPORT void kb_reply_open(uint64_t id, int64_t size) {
    stream_node* node = pin(id);
    if (!node) return;
    pthread_mutex_lock(&node->lock);
    if (node->waiting && !node->read_dest) {
        node->reply = size;
        node->waiting = 0;
        pthread_cond_broadcast(&node->wake);
    }
    pthread_mutex_unlock(&node->lock);
    unpin(node);
}

KB_EXPORT void kb_reply_read(uint64_t id, const uint8_t* data, int64_t length) {
    stream_node* node = pin(id);
    if (!node) return;
    pthread_mutex_lock(&node->lock);
    if (node->waiting && node->read_dest) {
        if (length > 0 && data) {
            const uint64_t n =
                (uint64_t)length < node->read_capacity ? (uint64_t)length : node->read_capacity;
            memcpy(node->read_dest, data, n);
            node->reply = (int64_t)n;
        } else {
            node->reply = length > 0 ? -1 : length; /* bytes promised but none given */
        }
        node->waiting = 0;
        pthread_cond_broadcast(&node->wake);
    }
    pthread_mutex_unlock(&node->lock);
    unpin(node);
}

KB_EXPORT const char* kb_uri(uint64_t id) {
    const char* uri = "";
    pthread_mutex_lock(&streams_lock);
    for (const stream_node* node = streams; node; node = node->next)
        if (node->id == id) {
            uri = node->uri;
            break;
        }
    pthread_mutex_unlock(&streams_lock);
    return uri;
}
