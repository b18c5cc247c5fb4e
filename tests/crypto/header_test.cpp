/*
 * Checks that a version-2 header serializes to 64 bytes opening with its comma-separated fields
 * and parses back as valid.
 */
#include "crypto/EncryptedFileHeader.h"

#include <gtest/gtest.h>

using namespace ombrel;

TEST(EncryptedFileHeader, V2HeaderRoundTrip) {
    const QByteArray bytes = EncryptedFileHeader::v2().toBytes();
    ASSERT_EQ(bytes.size(), 64);
    EXPECT_TRUE(bytes.startsWith("KMRV,2,1048576,0,"));
    const EncryptedFileHeader h = EncryptedFileHeader::deserialize(bytes);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.version, 2);
}
