/*
 * Turns the shapes of placed colliders into world triangles around a query box, and reports a
 * collider's world bounds. The public functions sync the transforms first; then Placed finds an
 * entry's shape and pose or refuses it. AddShape picks the method by Bullet shape type, calls
 * itself for the children of compounds, and writes through a Sink that tests against the box.
 * Convex pieces are kept or dropped whole and recorded as solids, while mesh triangles are tested
 * one by one. Output is appended, so indices count from what the set already holds.
 */
#include "platform/physics/physics_triangles.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <LinearMath/btAabbUtil2.h>
#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/world_entries.h"
#include "platform/scene/scene_object.h"

namespace engine::physics {

using namespace detail;

namespace {

constexpr int kRoundSegments = 8;  // around a sphere or capsule
constexpr int kRoundRings = 4;     // pole to pole of a sphere (a capsule adds one)

// Writes one shape's triangles into the shared output. BeginSolid and EndSolid must come in pairs
// and cannot nest, as there is only one set of marks to roll back to.
struct Sink {
  btTransform pose;
  btVector3 min, max;  // the query box, world space
  TriangleSet& out;
  // Inside a convex piece: every face is kept, and the piece goes when none reaches the box.
  bool solid = false;
  size_t solidVertices = 0, solidIndices = 0;
  btVector3 solidMin, solidMax;

  void BeginSolid() {
    solid = true;
    solidVertices = out.vertices.size();
    solidIndices = out.indices.size();
    // The bounds start inside out, so the first triangle added sets them whatever its position.
    solidMin = btVector3(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    solidMax = -solidMin;
  }
  void EndSolid() {
    solid = false;
    // A piece that produced nothing gets no range; this also keeps the inside-out bounds from
    // being tested.
    if (out.indices.size() == solidIndices) return;
    if (TestAabbAgainstAabb2(solidMin, solidMax, min, max)) {
      // Ranges count triangles, not indices: indices 36 to 132 become the range [12, 44).
      out.solids.emplace_back(uint32_t(solidIndices / 3), uint32_t(out.indices.size() / 3));
    } else {
      // The piece's data is the last in both arrays, so cutting them back to the marks removes
      // exactly that piece.
      out.vertices.resize(solidVertices);
      out.indices.resize(solidIndices);
    }
  }

  // Emits a world triangle when it reaches into the box (or belongs to a solid).
  void Add(const btVector3& a, const btVector3& b, const btVector3& c) {
    btVector3 wa = pose * a, wb = pose * b, wc = pose * c;
    btVector3 tmin = wa, tmax = wa;
    tmin.setMin(wb);
    tmin.setMin(wc);
    tmax.setMax(wb);
    tmax.setMax(wc);
    if (solid) {
      // Nothing is culled inside a solid, since one missing face would leave it open. The bounds
      // grow instead, and EndSolid decides for the whole piece.
      solidMin.setMin(tmin);
      solidMax.setMax(tmax);
    } else if (!TestAabbAgainstAabb2(tmin, tmax, min, max)) {
      return;
    }
    // Each triangle gets three vertices of its own, shared with no neighbour: with 24 vertices
    // already present, the indices are 24, 25, 26.
    const uint32_t base = uint32_t(out.vertices.size());
    out.vertices.push_back(FromBt(wa));
    out.vertices.push_back(FromBt(wb));
    out.vertices.push_back(FromBt(wc));
    out.indices.insert(out.indices.end(), {base, base + 1, base + 2});
  }
  // Emits a triangle of a convex solid, turned to face away from `inside`.
  void AddOutward(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& inside) {
    // The normal is compared with the direction from `inside` to the triangle's centre. With
    // inside at the origin, a=(1,0,0), b=(0,0,1), c=(0,1,0) give the normal (-1,-1,-1), which
    // points inwards, so b and c are swapped. This holds only for a convex solid with `inside`
    // within it.
    btVector3 n = (b - a).cross(c - a);
    if (n.dot((a + b + c) / 3 - inside) < 0)
      Add(a, c, b);
    else
      Add(a, b, c);
  }
};

// Rows of a round solid from pole to pole, joined into triangles.
void AddRows(Sink& sink, const std::vector<std::vector<btVector3>>& rows) {
  // Round shapes are centred on their own origin, so it serves as the inner point.
  const btVector3 inside(0, 0, 0);
  for (size_t r = 0; r + 1 < rows.size(); ++r) {
    const auto& top = rows[r];
    const auto& bottom = rows[r + 1];
    for (int s = 0; s < kRoundSegments; ++s) {
      // Wraps the last segment round to the first, closing the ring.
      int n = (s + 1) % kRoundSegments;
      // A row of one point is a pole and gives one triangle per segment; between two full rings
      // each segment is a quad split in two. A pole must be the first or last row.
      if (top.size() == 1) {
        sink.AddOutward(top[0], bottom[s], bottom[n], inside);
      } else if (bottom.size() == 1) {
        sink.AddOutward(top[s], bottom[0], top[n], inside);
      } else {
        sink.AddOutward(top[s], bottom[s], bottom[n], inside);
        sink.AddOutward(top[s], bottom[n], top[n], inside);
      }
    }
  }
}

// A sphere (halfHeight 0) or a capsule along `axis`.
void AddRound(Sink& sink, float radius, float halfHeight, int axis) {
  auto point = [&](float along, float ringRadius, float angle) {
    btVector3 p(0, 0, 0);
    p[axis] = along;
    // The ring lies in the two axes that follow `axis` in cyclic order: for axis 1 the cosine goes
    // to z and the sine to x.
    p[(axis + 1) % 3] = ringRadius * std::cos(angle);
    p[(axis + 2) % 3] = ringRadius * std::sin(angle);
    return p;
  };
  std::vector<std::vector<btVector3>> rows;
  const float pi = 3.14159265f;
  // Its points lie on the true surface, so the flat faces between them cut slightly inside the
  // round shape.
  auto ring = [&](float latitude, float offset) {
    std::vector<btVector3> row;
    for (int s = 0; s < kRoundSegments; ++s)
      row.push_back(
          point(offset + radius * std::sin(latitude), radius * std::cos(latitude), 2 * pi * float(s) / kRoundSegments));
    rows.push_back(std::move(row));
  };
  rows.push_back({point(halfHeight + radius, 0, 0)});
  // With four rings this loop runs once, at 45 degrees, and its twin below at -45 degrees. The
  // upper rows are shifted by halfHeight and the lower ones by -halfHeight.
  for (int r = 1; r < kRoundRings / 2; ++r) ring(pi / 2 - pi * float(r) / kRoundRings, halfHeight);
  ring(0, halfHeight);
  // A capsule needs a second equator for its straight side. For a sphere it would fall on the
  // first one and give triangles without area. A sphere thus has 5 rows and 48 triangles, a
  // capsule 6 rows and 64.
  if (halfHeight > 0) ring(0, -halfHeight);
  for (int r = kRoundRings / 2 + 1; r < kRoundRings; ++r) ring(pi / 2 - pi * float(r) / kRoundRings, -halfHeight);
  rows.push_back({point(-halfHeight - radius, 0, 0)});
  AddRows(sink, rows);
}

// A box's eight corners, placed once, and its twelve triangles, wound outwards.
void AddBox(Sink& sink, const btVector3& h) {
  // Boxes bypass BeginSolid and EndSolid: the corners alone decide whether the box is kept, before
  // anything is written, and its triangles share eight vertices.
  btVector3 c[8];
  for (int i = 0; i < 8; ++i)
    c[i] = sink.pose * btVector3(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
  btVector3 mn = c[0], mx = c[0];
  for (const btVector3& p : c) {
    mn.setMin(p);
    mx.setMax(p);
  }
  if (!TestAabbAgainstAabb2(mn, mx, sink.min, sink.max)) return;
  // By corner index (bit 0: +x, bit 1: +y, bit 2: +z); a rotation keeps the winding.
  static constexpr int kTriangles[12][3] = {{0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4},
                                            {2, 6, 7}, {2, 7, 3}, {0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}};
  TriangleSet& out = sink.out;
  const uint32_t base = uint32_t(out.vertices.size());
  // Must be read before the indices are added, since it marks where the solid's range starts.
  const uint32_t first = uint32_t(out.triangleCount());
  for (const btVector3& p : c) out.vertices.push_back(FromBt(p));
  for (const auto& t : kTriangles)
    for (int k : t) out.indices.push_back(base + uint32_t(k));
  out.solids.emplace_back(first, first + 12);
}

void AddHull(Sink& sink, const btConvexHullShape& hull) {
  const btVector3 scale = hull.getLocalScaling();
  std::vector<btVector3> points;
  points.reserve(size_t(hull.getNumPoints()));
  // The hull stores its points without scaling, so the scale is applied here, before the faces are
  // computed.
  for (int i = 0; i < hull.getNumPoints(); ++i) points.push_back(hull.getUnscaledPoints()[i] * scale);
  // Fewer than three points make no face. This return and the next leave the solid empty, which
  // EndSolid accepts.
  if (points.size() < 3) return;
  btConvexHullComputer computer;
  // The stride is the size of a btVector3, which has a fourth component after x, y and z. The two
  // zeros ask for no shrinking.
  if (computer.compute(&points[0].x(), sizeof(btVector3), int(points.size()), 0, 0) < 0) return;
  btVector3 inside(0, 0, 0);
  for (int i = 0; i < computer.vertices.size(); ++i) inside += computer.vertices[i];
  // The average of the hull's vertices lies inside it, as AddOutward needs. The max avoids a
  // division by zero when there are no vertices.
  inside /= btScalar(std::max(1, computer.vertices.size()));
  for (int f = 0; f < computer.faces.size(); ++f) {
    const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
    const btVector3& a = computer.vertices[first->getSourceVertex()];
    const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
    // Fans each face out from its first vertex and stops before the edge that returns to it. A
    // face v0 to v4 gives v0v1v2, v0v2v3 and v0v3v4; AddOutward then settles the winding.
    for (; e->getNextEdgeOfFace() != first; e = e->getNextEdgeOfFace())
      sink.AddOutward(a, computer.vertices[e->getSourceVertex()], computer.vertices[e->getTargetVertex()], inside);
  }
}

struct MeshCallback : btTriangleCallback {
  Sink& sink;
  explicit MeshCallback(Sink& s) : sink(s) {}
  // Uses Add rather than AddOutward, as a mesh has no known inside; its winding is kept and each
  // triangle is tested against the box.
  void processTriangle(btVector3* t, int, int) override { sink.Add(t[0], t[1], t[2]); }
};

struct LeafIndices : btDbvt::ICollide {
  std::vector<int> indices;
  void Process(const btDbvtNode* leaf) override { indices.push_back(leaf->dataAsInt); }
};

void AddShape(const btCollisionShape* shape, const btTransform& pose, const btVector3& min, const btVector3& max,
              TriangleSet& out) {
  Sink sink{pose, min, max, out};
  // The box in the shape's space, for the kinds that search their parts.
  auto local = [&](btVector3& lmin, btVector3& lmax) { btTransformAabb(min, max, 0, pose.inverse(), lmin, lmax); };
  btVector3 lmin, lmax;
  switch (shape->getShapeType()) {
    case BOX_SHAPE_PROXYTYPE:
      // Bullet's box stores its half extents less the collision margin; asking for them with the
      // margin gives the full size.
      AddBox(sink, static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin());
      return;
    case SPHERE_SHAPE_PROXYTYPE:
      sink.BeginSolid();
      AddRound(sink, static_cast<const btSphereShape*>(shape)->getRadius(), 0, 1);
      sink.EndSolid();
      return;
    case CAPSULE_SHAPE_PROXYTYPE: {
      auto* capsule = static_cast<const btCapsuleShape*>(shape);
      sink.BeginSolid();
      AddRound(sink, capsule->getRadius(), capsule->getHalfHeight(), capsule->getUpAxis());
      sink.EndSolid();
      return;
    }
    case CONVEX_HULL_SHAPE_PROXYTYPE:
      sink.BeginSolid();
      AddHull(sink, *static_cast<const btConvexHullShape*>(shape));
      sink.EndSolid();
      return;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE: {
      local(lmin, lmax);
      MeshCallback cb(sink);
      // The local box only narrows the search; Add makes the final test in world space.
      static_cast<const btConcaveShape*>(shape)->processAllTriangles(&cb, lmin, lmax);
      return;
    }
    case COMPOUND_SHAPE_PROXYTYPE: {
      auto* compound = static_cast<const btCompoundShape*>(shape);
      local(lmin, lmax);
      LeafIndices leaves;
      if (const btDbvt* tree = compound->getDynamicAabbTree(); tree && tree->m_root) {
        tree->collideTV(tree->m_root, btDbvtVolume::FromMM(lmin, lmax), leaves);
        // The tree's leaf order depends on its layout; sorting by child index makes the triangles
        // come out in a fixed order.
        std::sort(leaves.indices.begin(), leaves.indices.end());
      } else {
        for (int i = 0; i < compound->getNumChildShapes(); ++i) leaves.indices.push_back(i);
      }
      // Each child gets its combined pose and a Sink of its own, while the box stays in world
      // space, so nesting works to any depth.
      for (int i : leaves.indices)
        AddShape(compound->getChildShape(i), pose * compound->getChildTransform(i), min, max, out);
      return;
    }
    default:
      return;  // empty shapes and kinds no collider builds
  }
}

// The entry's shape and world pose while it is in the world and solid.
bool Placed(const ColliderEntry& e, const btCollisionShape*& shape, btTransform& pose) {
  if (!e.shape || !e.shape->shape || e.collider->isTrigger()) return false;
  // Written before the later checks, so on false the shape and pose may hold leftovers and must
  // not be used.
  shape = e.shape->shape.get();
  // A collider with its own collision object takes its pose from there; otherwise it is part of a
  // body and the body's pose is the starting point.
  if (e.object) {
    if (!e.inWorld) return false;
    pose = e.object->getWorldTransform();
    return true;
  }
  const BodyEntry* b = e.body;
  if (!b || !b->inWorld) return false;
  pose = b->body->getWorldTransform();
  // A body with one solid collider wears that collider's shape itself.
  if (b->compound) {
    // The slot is the child's index in the body's compound; one out of range means the collider
    // has no place there.
    if (e.slot < 0 || e.slot >= b->compound->getNumChildShapes()) return false;
    pose = pose * b->compound->getChildTransform(e.slot);
  } else if (b->body->getCollisionShape() != shape) {
    return false;
  }
  return true;
}

bool InMask(const ColliderEntry& e, int layerMask) {
  int layer = e.collider->gameObject().layer;
  // The range check comes first because shifting by a negative amount or by 32 and more is
  // undefined. Layer 3 with mask 8 passes: 8 >> 3 is 1.
  return layer >= 0 && layer < 32 && ((uint32_t(layerMask) >> layer) & 1u);
}

struct AabbObjects : btBroadphaseAabbCallback {
  std::vector<btCollisionObject*> objects;
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

}  // namespace

std::vector<ColliderTriangles> OverlapBoxTriangles(const Vec3& minV, const Vec3& maxV, int layerMask) {
  std::vector<ColliderTriangles> result;
  if (!IsFinite(minV) || !IsFinite(maxV)) return result;
  PhysicsWorld& world = PhysicsWorld::Get();
  world.SyncTransforms();
  const btVector3 min = ToBt(minV), max = ToBt(maxV);
  AabbObjects candidates;
  world.dynamicsWorld().getBroadphase()->aabbTest(min, max, candidates);
  std::vector<const ColliderEntry*> entries;
  for (btCollisionObject* o : candidates.objects) {
    auto* w = static_cast<WorldObject*>(o->getUserPointer());
    if (!w) continue;
    // The kind tells which type the user pointer really is, so it must be read before either cast.
    if (w->kind == ObjectKind::Collider) {
      entries.push_back(static_cast<ColliderEntry*>(w));
    } else {
      // Takes all the body's colliders, even those away from the box; the loop below tests each
      // one's own bounds.
      for (const ColliderEntry* e : static_cast<BodyEntry*>(w)->slots) entries.push_back(e);
    }
  }
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
  // Works because the sort has put repeated entries next to each other, so each collider is
  // reported once.
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  for (const ColliderEntry* e : entries) {
    const btCollisionShape* shape;
    btTransform pose;
    if (!InMask(*e, layerMask) || !Placed(*e, shape, pose)) continue;
    btVector3 smin, smax;
    shape->getAabb(pose, smin, smax);
    if (!TestAabbAgainstAabb2(smin, smax, min, max)) continue;
    ColliderTriangles item;
    item.collider = e->collider;
    AddShape(shape, pose, min, max, item.triangles);
    // Bounds can overlap without a triangle in reach, as when the box sits in the hollow of a
    // mesh; such colliders are left out. A box wholly inside a convex solid still gets that solid.
    if (!item.triangles.indices.empty()) result.push_back(std::move(item));
  }
  return result;
}

// Appends to `out` without clearing it. True means that the collider is placed, not that triangles
// were found.
bool ColliderTrianglesInBox(const Collider& collider, const Vec3& minV, const Vec3& maxV, TriangleSet& out) {
  if (!IsFinite(minV) || !IsFinite(maxV)) return false;
  PhysicsWorld::Get().SyncTransforms();
  const ColliderEntry* e = collider.entry();
  const btCollisionShape* shape;
  btTransform pose;
  if (!e || !Placed(*e, shape, pose)) return false;
  AddShape(shape, pose, ToBt(minV), ToBt(maxV), out);
  return true;
}

bool ColliderWorldBounds(const Collider& collider, Vec3& min, Vec3& max) {
  PhysicsWorld::Get().SyncTransforms();
  const ColliderEntry* e = collider.entry();
  const btCollisionShape* shape;
  btTransform pose;
  if (!e || !Placed(*e, shape, pose)) return false;
  btVector3 mn, mx;
  // Bounds are aligned to the world axes, so a turned shape gets a box larger than itself. On
  // false, `min` and `max` stay as the caller left them.
  shape->getAabb(pose, mn, mx);
  min = FromBt(mn);
  max = FromBt(mx);
  return true;
}

}  // namespace engine::physics
