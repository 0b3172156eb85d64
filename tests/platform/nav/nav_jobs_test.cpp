#include <chrono>
#include <thread>

#include "nav_fixture.h"
#include "platform/scene/scene.h"

namespace nav_test {
namespace {

// Tile jobs on the workers, as the game runs them.
class JobsTest : public ::testing::Test {
 protected:
  Runtime runtime{OneStepPerFrame()};
  // The workers take real time.
  void FramesUntilIdle() {
    for (int i = 0; i < 3000 && !NavMesh::Get().idle(); ++i) {
      runtime.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(NavMesh::Get().idle());
  }
};

TEST_F(JobsTest, WorkersBuildTheTilesAndATileAskedForMidJobIsBuiltAgain) {
  Ground(30.f);
  NavSurface* s = VolumeSurface(Vec3(-30.f, -2.f, -30.f), Vec3(30.f, 4.f, 30.f));
  s->Bake();
  runtime.Frame();
  // Whether or not its first job is done, the tile under the new block is asked for again.
  Block("block", Vec3(1.f, 0.f, 1.f), Vec3(3.f, 2.5f, 3.f));
  s->Rebuild();
  FramesUntilIdle();
  Vec3 at;
  const Vec3 small(0.2f, 0.3f, 0.2f);
  EXPECT_FALSE(NavMesh::NearestPoint(Vec3(2.f, 0.f, 2.f), at, small))
      << "the block is in the mesh " << at.x << " " << at.y << " " << at.z;
  EXPECT_TRUE(NavMesh::NearestPoint(Vec3(-20.f, 0.f, 20.f), at, small));
  EXPECT_EQ(NavMesh::Get().tileCount(), 36);
}

TEST_F(JobsTest, NothingOfAnUnloadedSceneReachesTheNext) {
  SceneManager::Register(1, "first", [] {
    Ground(30.f);
    VolumeSurface(Vec3(-30.f, -2.f, -30.f), Vec3(30.f, 4.f, 30.f))->bakeOnStart = true;
  });
  SceneManager::Register(2, "second", [] {
    Block("island", Vec3(100.f, -1.f, 100.f), Vec3(104.f, 0.f, 104.f));
    VolumeSurface(Vec3(99.f, -2.f, 99.f), Vec3(105.f, 2.f, 105.f))->bakeOnStart = true;
  });
  runtime.LoadSceneNow(1);
  // The first scene's tiles go to the workers at the end of this frame, and the scene goes with it.
  SceneManager::LoadScene(2);
  runtime.Frame();
  // The second scene's surface starts.
  runtime.Frame();
  FramesUntilIdle();
  runtime.RunFrames(5);
  Vec3 at;
  EXPECT_FALSE(NavMesh::NearestPoint(Vec3(0.f), at));
  EXPECT_TRUE(NavMesh::NearestPoint(Vec3(102.f, 0.f, 102.f), at));
  EXPECT_EQ(NavMesh::Get().tileCount(), 4);
}

}  // namespace
}  // namespace nav_test
