#include <host/StatusLog.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>
#include <maya/MString.h>

#include <gtest/gtest.h>

TEST(MString, CopiesConcatenatesAndCompares) {
  MString a("uv");
  MString b = a;
  b += MString("Coord");
  EXPECT_STREQ(a.asChar(), "uv");
  EXPECT_STREQ(b.asChar(), "uvCoord");
  EXPECT_EQ(b.length(), 7u);
  EXPECT_TRUE(b == "uvCoord");
  EXPECT_TRUE(a != b);
  EXPECT_STREQ(MString(static_cast<const char *>(nullptr)).asChar(), "");
  const MString &same = a;
  a = same;
  EXPECT_STREQ(a.asChar(), "uv");
}

TEST(MStatus, PerrorWritesMessageAndStatusText) {
  host::StatusCapture log;
  MStatus(MStatus::kFailure).perror("addAttribute work");
  MStatus(MS::kUnknownParameter).perror(MString("compute"));
  MStatus(MS::kInsufficientMemory).perror();
  EXPECT_EQ(log.text(), "addAttribute work: Failure\ncompute: Unknown parameter\n"
                        "Insufficient memory\n");
  EXPECT_TRUE(MStatus());
  EXPECT_FALSE(MStatus(MS::kFailure));
  EXPECT_EQ(MStatus(MS::kUnknownParameter).statusCode(), 5);
  EXPECT_EQ(MStatus::kSuccess, 0);
}

TEST(MObject, NullObjectIsNull) {
  EXPECT_TRUE(MObject::kNullObj.isNull());
  int data = 0;
  const MObject object(&data, 7);
  EXPECT_FALSE(object.isNull());
  EXPECT_TRUE(object != MObject::kNullObj);
  EXPECT_EQ(MObject(nullptr, 7).hostKind(), 0);
}
