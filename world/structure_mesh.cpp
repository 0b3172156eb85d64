/*
 * Keeps one render mesh and one compound collider in step with a structure's plates, rewriting as
 * little as possible. Sync compares the full plate list with the stored slots, while SyncNoted
 * applies the changes that NoteAdded and NoteRemoved collected since. Both hand an Edit to Apply,
 * which updates slots, boxes and the neighbour grid, then asks HiddenSides which faces to draw. A
 * drawn face owns a fixed run of vertices, and slots, faces and the handle table refer to each
 * other by index, so moving an entry means correcting those that point to it.
 */
#include "world/structure_mesh.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/render/mesh.h"
#include "platform/scene/scene_object.h"
#include "platform/scene/transform.h"

using namespace engine;
using physics::CompoundCollider;

namespace {
// Faces this close to flush count as flush (metres in the structure's space):
// far below what a picture shows, far above the noise of rotated offsets.
constexpr float kFlush = 1e-4f;
}  // namespace

// ---- slots by handle ----

uint32_t StructureMesh::SlotTable::Get(uint32_t index) const {
  // Values are slot numbers plus one, so 0 means no slot, and a page that was never made reads as
  // 0 too.
  const size_t page = index / kPage;
  if (page >= pages_.size() || !pages_[page]) return 0;
  return pages_[page][index % kPage];
}

void StructureMesh::SlotTable::Set(uint32_t index, uint32_t value) {
  const size_t page = index / kPage;
  if (page >= pages_.size()) {
    // Clearing an entry on a missing page changes nothing, so no page is made for it.
    if (value == 0) return;
    pages_.resize(page + 1);
  }
  if (!pages_[page]) {
    if (value == 0) return;
    pages_[page] = std::make_unique<uint32_t[]>(kPage);
    std::fill_n(pages_[page].get(), kPage, 0u);
  }
  pages_[page][index % kPage] = value;
}

// The upper half of the key picks the table entry. The whole key is then compared, because another
// object can come to use the same index; its key differs in the lower half and must not find the
// old slot.
uint32_t StructureMesh::SlotOf(uint64_t key) const {
  const uint32_t v = table_.Get(uint32_t(key >> 32));
  return v != 0 && slots_[v - 1].key == key ? v - 1 : kNone;
}

// ---- the cube ----

void StructureMesh::ReadCube(const render::Mesh& cube) {
  // Source and version are kept so that Sync and Prepared notice another cube or an edit to this
  // one.
  cube_.source = &cube;
  cube_.version = cube.version();
  cube_.vertices = cube.vertices();
  cube_.normals = cube.normals();
  // Missing normals, and likewise missing texture coordinates, are filled with zeros so that a
  // vertex number is a valid index into all three arrays.
  cube_.normals.resize(cube_.vertices.size(), Vec3(0.f));
  cube_.uv = cube.uv();
  cube_.uv.resize(cube_.vertices.size(), Vec2(0.f));
  cube_.boxCenter = cube.bounds().center;
  cube_.boxSize = cube.bounds().size();
  std::vector<uint32_t> all;
  for (int s = 0; s < cube.subMeshCount(); ++s) {
    const auto& idx = cube.GetIndices(s);
    all.insert(all.end(), idx.begin(), idx.end());
  }
  cube_.parts.clear();

  // The six sides: every triangle flat on one side of the box, facing out,
  // each vertex on one side only, the sides alike in size.
  const size_t n = cube_.vertices.size();
  // Gives a vertex its side as axis * 2, plus 1 for the negative direction: a normal of -y gives 1
  // * 2 + 1 = 3. The same numbering serves as bit positions in the side masks. The normal must
  // equal the axis exactly; a tilted one gives -1 and ends the sorting into sides.
  auto sideOf = [&](uint32_t v) -> int {
    if (v >= n) return -1;
    const Vec3& normal = cube_.normals[v];
    for (int a = 0; a < 3; ++a) {
      for (int sign = 0; sign < 2; ++sign) {
        Vec3 axis(0.f);
        axis[a] = sign == 0 ? 1.f : -1.f;
        if (normal != axis) continue;
        const float plane = cube_.boxCenter[a] + axis[a] * cube_.boxSize[a] * 0.5f;
        if (std::fabs(cube_.vertices[v][a] - plane) <= 1e-6f * std::max(1.f, cube_.boxSize[a])) return a * 2 + sign;
      }
    }
    return -1;
  };
  std::vector<Cube::Part> sides(6);
  std::vector<int> partOf(n, -1);
  std::vector<uint32_t> localOf(n, 0);
  bool ok = !all.empty() && all.size() % 3 == 0;
  for (size_t t = 0; ok && t < all.size(); t += 3) {
    const int side = sideOf(all[t]);
    for (size_t k = 0; k < 3 && ok; ++k) {
      const uint32_t v = all[t + k];
      // A triangle has to lie on one side with all three corners, and a vertex already given to
      // another side also makes the cube unfit for culling.
      ok = side >= 0 && sideOf(v) == side && (partOf[v] == -1 || partOf[v] == side);
      if (!ok) break;
      Cube::Part& part = sides[size_t(side)];
      if (partOf[v] == -1) {
        partOf[v] = side;
        // Indices are renumbered from 0 within the side, so that Apply can shift them to wherever
        // a face's vertices lie.
        localOf[v] = uint32_t(part.vertices.size());
        part.vertices.push_back(v);
      }
      part.indices.push_back(localOf[v]);
    }
  }
  for (size_t s = 0; ok && s < 6; ++s) {
    sides[s].axis = int(s / 2);
    sides[s].sign = s % 2 == 0 ? 1.f : -1.f;
    // Equal counts let a face of one side take over the vertex run of a face of another.
    ok = !sides[s].vertices.empty() && sides[s].vertices.size() == sides[0].vertices.size() &&
         sides[s].indices.size() == sides[0].indices.size();
  }
  sided_ = ok;
  if (ok) {
    cube_.parts = std::move(sides);
  } else {
    // Not a box of six sides: each plate is drawn whole, nothing culled.
    Cube::Part whole;
    // One part holds all vertices, so each plate takes a single face slot as large as the whole
    // mesh.
    for (uint32_t v = 0; v < n; ++v) whole.vertices.push_back(v);
    for (uint32_t i : all)
      if (i < n) whole.indices.push_back(i);
    whole.indices.resize(whole.indices.size() / 3 * 3);
    cube_.parts.push_back(std::move(whole));
  }
  // The parts have equal counts, or there is just one, so the first speaks for them all.
  cube_.perFace = cube_.parts[0].vertices.size();
  cube_.indicesPerFace = cube_.parts[0].indices.size();
}

// ---- boxes ----

StructureMesh::Box StructureMesh::BoxOf(const Pose& p) {
  Box b;
  // The cube's box need not be centred on its origin, so its centre is scaled and rotated like any
  // other point of the plate.
  b.centre = p.position + p.rotation * (cube_.boxCenter * p.scale);
  for (int a = 0; a < 3; ++a) {
    Vec3 e(0.f);
    // A negative scale turns the axis round while the half size stays positive. The side numbers
    // then still name the cube's own faces: with scale x = -1, side 0 points along the plate's -x.
    e[a] = p.scale[a] < 0.f ? -1.f : 1.f;
    b.axis[a] = p.rotation * e;
    b.half[a] = std::fabs(cube_.boxSize[a] * p.scale[a]) * 0.5f;
  }
  // Plates turned alike (a wall's, a plate's quarters) are few frames: a number tells them apart quickly.
  for (size_t f = 0; f < frames_.size() && b.frame == 0; ++f)
    if (frames_[f][0] == b.axis[0] && frames_[f][1] == b.axis[1] && frames_[f][2] == b.axis[2])
      b.frame = uint32_t(f + 1);
  // Numbers start at 1. Once 256 frames are stored, a box with new axes keeps 0, and SameAxes
  // compares its axes directly.
  if (b.frame == 0 && frames_.size() < 256) {
    frames_.push_back({b.axis[0], b.axis[1], b.axis[2]});
    b.frame = uint32_t(frames_.size());
  }
  return b;
}

// Grows the extent to hold the plate's eight corners. It does not shrink when plates go, so it
// covers the space taken so far rather than the space taken now.
void StructureMesh::NoteExtent(const Pose& p) {
  const Vec3 center = p.position + p.rotation * (cube_.boxCenter * p.scale);
  const Vec3 half = cube_.boxSize * p.scale * 0.5f;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number choose the signs: 5 is binary 101, which gives +x, -y,
    // +z.
    const Vec3 c((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y, (corner & 4) ? half.z : -half.z);
    const Vec3 at = center + p.rotation * c;
    if (!hasExtent_) {
      extent_ = Bounds(at, Vec3(0.f));
      hasExtent_ = true;
    } else {
      extent_.Encapsulate(at);
    }
  }
}

// Tests a sphere in world space against the extent, by adding the squared distances by which the
// point lies outside the box along each axis.
bool StructureMesh::Reaches(const Transform& structure, const Vec3& point, float radius) const {
  if (!hasExtent_) return false;
  // The box in the world: its centre, and its axes with their half lengths.
  const Mat4& m = structure.localToWorldMatrix();
  const Vec3 d = point - Vec3(m * Vec4(extent_.center, 1.f));
  float outside = 0.f;
  for (int i = 0; i < 3; ++i) {
    const Vec3 axis(m[i]);
    const float length = glm::length(axis);
    // An axis scaled to nothing has no direction, and the division below would fail on it.
    if (length == 0.f) continue;
    // Both terms are world lengths. With a half extent of 2 and a scale of 1.5 the box reaches 3;
    // a point 5 away along the axis has an excess of 2, so a radius of 2 just reaches it.
    const float excess = std::fabs(glm::dot(d, axis) / length) - extent_.extents[i] * length;
    if (excess > 0.f) outside += excess * excess;
  }
  return outside <= radius * radius;
}

std::optional<Bounds> StructureMesh::TakenSpace() const {
  if (!hasExtent_) return std::nullopt;
  return extent_;
}

// Replaces the extent instead of adding to it; plates placed afterwards grow it from here.
void StructureMesh::SetTakenSpace(const Bounds& space) {
  extent_ = space;
  hasExtent_ = true;
}

CompoundCollider::ChildId StructureMesh::AddBox(CompoundCollider& c, const Pose& p) const {
  return c.AddBox(p.position + p.rotation * (cube_.boxCenter * p.scale), p.rotation, cube_.boxSize * p.scale);
}

bool StructureMesh::SameAxes(const Box& a, const Box& b) {
  // BoxOf gives a new number only when no stored frame matches exactly, so two numbers other than
  // 0 are equal just when the axes are.
  if (a.frame != 0 && b.frame != 0) return a.frame == b.frame;
  return a.axis[0] == b.axis[0] && a.axis[1] == b.axis[1] && a.axis[2] == b.axis[2];
}

template <class F>
void StructureMesh::ForEachInBox(const Vec3& lo, const Vec3& hi, const Vec3& centre, float radius, F&& fn) const {
  // The grid offers candidates by centre; the bounding spheres then drop those too far away to
  // touch. What remains may still be apart, so callers test the boxes themselves.
  adjacency_.ForEachNear(lo, hi, [&](const CentreGrid<Near>::Entry& e) {
    const Vec3 d = e.centre - centre;
    const float touch = radius + e.payload.radius + kFlush;
    if (glm::dot(d, d) <= touch * touch) fn(e.id, e.payload.box);
  });
}

template <class F>
void StructureMesh::ForEachNeighbour(const Box& box, F&& fn) const {
  // The box's own extent along the structure's axes, and any neighbour's reach beyond it.
  Vec3 reach(maxHalfDiagonal_ + kFlush);
  // Adds the box's half extent as seen along each of the structure's axes. A neighbour's centre
  // can lie beyond that by up to the largest half diagonal, which reach starts with.
  for (int a = 0; a < 3; ++a) reach += glm::abs(box.axis[a]) * box.half[a];
  ForEachInBox(box.centre - reach, box.centre + reach, box.centre, glm::length(box.half), fn);
}

// Adds to `out` the plates that lie flush against the box, each with a mask of the sides that face
// it. Apply uses it to find the faces that a change may show or hide.
void StructureMesh::Neighbours(const Box& box, std::vector<std::pair<uint64_t, uint8_t>>& out) const {
  // Only those that share some of a side with it: a face of theirs may hide against it.
  ForEachNeighbour(box, [&](uint64_t key, const Box& q) {
    const Vec3 d = q.centre - box.centre;
    const bool alike = SameAxes(box, q);
    float gap[3], overlap[3];
    for (int a = 0; a < 3; ++a) {
      float extent = 0.f;
      if (alike) {
        extent = q.half[a];
      } else {
        // For a box turned otherwise, its half lengths are projected onto this axis and added up.
        for (int k = 0; k < 3; ++k) extent += q.half[k] * std::fabs(glm::dot(q.axis[k], box.axis[a]));
      }
      const float offset = std::fabs(glm::dot(d, box.axis[a]));
      gap[a] = offset - box.half[a] - extent;
      overlap[a] = box.half[a] + extent - offset;
    }
    for (int a = 0; a < 3; ++a) {
      // Flush means no gap along one axis and a real overlap along the other two. Unit cubes with
      // centres 1 apart in x have a gap of 1 - 0.5 - 0.5 = 0 there and overlap by 1 in y and z.
      // Contact at an edge or corner hides nothing and is passed over.
      if (std::fabs(gap[a]) > kFlush || overlap[(a + 1) % 3] <= kFlush || overlap[(a + 2) % 3] <= kFlush) continue;
      // The side of the neighbour that faces this box (every side when it is turned otherwise).
      const Vec3 toward = box.axis[a] * (glm::dot(d, box.axis[a]) > 0.f ? -1.f : 1.f);
      uint8_t sides = 0x3f;
      for (int qa = 0; qa < 3; ++qa) {
        const float along = glm::dot(q.axis[qa], toward);
        // For a neighbour at +x turned alike, `toward` is -x and its axis 0 gives -1, so the mask
        // becomes 1 << 1, its own -x side.
        if (std::fabs(along) >= 1.f - 1e-4f) sides = uint8_t(1u << (qa * 2 + (along > 0.f ? 0 : 1)));
      }
      out.emplace_back(key, sides);
      // Leaves the callback after the first flush axis, so one search reports a neighbour at most
      // once.
      return;
    }
  });
}

// Returns those of the asked sides that neighbours cover completely, as a mask. One neighbour may
// cover a side alone, or several turned alike may do it together.
uint32_t StructureMesh::HiddenSides(uint32_t slot, uint32_t sides) const {
  if (!cullHiddenFaces || !sided_) return 0;
  const Box& p = slots_[slot].box;
  const uint64_t self = slots_[slot].key;
  // Sides not asked about count as settled.
  uint32_t hidden = ~sides & 0x3fu;
  // Sides of neighbours turned alike that cover part of a side: together they may cover it all.
  struct Piece {
    float b0, b1, c0, c1;  // in the side's own axes, clipped to it
  };
  // Pieces beyond twelve on one side are dropped. That can leave a covered side drawn, but cannot
  // hide one that shows.
  constexpr int kPieces = 12;
  Piece pieces[6][kPieces];
  int pieceCount[6] = {0, 0, 0, 0, 0, 0};
  // Where the neighbours covering the sides asked about can be: beside each side, as far out as the largest plate.
  Vec3 lo(0.f), hi(0.f);
  bool any = false;
  for (int side = 0; side < 6; ++side) {
    if (!(sides & (1u << side))) continue;
    const int a = side / 2, b = (a + 1) % 3, c = (a + 2) % 3;
    const Vec3 n = p.axis[a] * (side % 2 == 0 ? 1.f : -1.f);
    // Halfway between the side and the farthest a flush neighbour's centre can be from it. The
    // extents below then span that depth, and across the side the plate's own half size plus the
    // largest half diagonal.
    const Vec3 mid = p.centre + n * (p.half[a] + maxHalfDiagonal_ * 0.5f);
    const Vec3 ext = glm::abs(n) * (maxHalfDiagonal_ * 0.5f + kFlush) +
                     glm::abs(p.axis[b]) * (p.half[b] + maxHalfDiagonal_ + kFlush) +
                     glm::abs(p.axis[c]) * (p.half[c] + maxHalfDiagonal_ + kFlush);
    lo = any ? glm::min(lo, mid - ext) : mid - ext;
    hi = any ? glm::max(hi, mid + ext) : mid + ext;
    any = true;
  }
  if (!any) return 0;
  const float own = glm::length(p.half);
  ForEachInBox(lo, hi, p.centre, own, [&](uint64_t key, const Box& q) {
    // With all six bits set there is nothing left to find, so the remaining neighbours are passed
    // over.
    if (key == self || hidden == 0x3f) return;
    const Vec3 d = q.centre - p.centre;
    if (SameAxes(p, q)) {
      // Turned alike (the plates of a wall, a plate's quarters): all in the plate's own axes.
      const Vec3 local(glm::dot(d, p.axis[0]), glm::dot(d, p.axis[1]), glm::dot(d, p.axis[2]));
      for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        if (std::fabs(std::fabs(local[a]) - p.half[a] - q.half[a]) > kFlush) continue;
        const int side = a * 2 + (local[a] >= 0.f ? 0 : 1);
        // One neighbour covers the side alone when it holds it in both directions. With half sizes
        // 0.25 here and 0.5 there and an offset of 0.25, 0.25 + 0.25 just fits within 0.5.
        if (std::fabs(local[b]) + p.half[b] <= q.half[b] + kFlush &&
            std::fabs(local[c]) + p.half[c] <= q.half[c] + kFlush) {
          hidden |= 1u << side;
          continue;
        }
        // Clips the neighbour to the side. On a side from -0.5 to 0.5, a neighbour of half size
        // 0.25 centred at 0.25 leaves the piece from 0 to 0.5.
        const Piece piece{std::max(local[b] - q.half[b], -p.half[b]), std::min(local[b] + q.half[b], p.half[b]),
                          std::max(local[c] - q.half[c], -p.half[c]), std::min(local[c] + q.half[c], p.half[c])};
        if (piece.b1 - piece.b0 > kFlush && piece.c1 - piece.c0 > kFlush && pieceCount[side] < kPieces)
          pieces[side][pieceCount[side]++] = piece;
      }
      return;
    }
    for (int a = 0; a < 3; ++a) {
      // The neighbour beside this plate along its axis a, with a side of its
      // own in the plane of this plate's side there...
      const float offset = glm::dot(d, p.axis[a]);
      const int part = a * 2 + (offset >= 0.f ? 0 : 1);
      if (hidden & (1u << part)) continue;
      for (int qa = 0; qa < 3; ++qa) {
        // Sides can lie in one plane only if the neighbour has an axis parallel to this one. Such
        // a plate may still be turned about that axis, which the reach test below allows for.
        if (std::fabs(glm::dot(q.axis[qa], p.axis[a])) < 1.f - 1e-4f) continue;
        // No other axis of the neighbour can be parallel as well, so the search ends here.
        if (std::fabs(std::fabs(offset) - p.half[a] - q.half[qa]) > kFlush) break;
        // ...that holds it whole.
        const Vec3 n = p.axis[a] * (offset >= 0.f ? 1.f : -1.f);
        // From the centre of the neighbour's touching side to the centre of this plate's side.
        const Vec3 between = p.centre + n * p.half[a] - (q.centre - n * q.half[qa]);
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        bool covers = true;
        for (int k = 1; k < 3 && covers; ++k) {
          const Vec3& u = q.axis[(qa + k) % 3];
          // The farthest corner of this side along the neighbour's axis u. It has to stay within
          // the neighbour's half size in both directions; a partial cover by a plate turned
          // otherwise is not collected as a piece.
          const float reach = std::fabs(glm::dot(between, u)) + p.half[b] * std::fabs(glm::dot(p.axis[b], u)) +
                              p.half[c] * std::fabs(glm::dot(p.axis[c], u));
          covers = reach <= q.half[(qa + k) % 3] + kFlush;
        }
        if (covers) hidden |= 1u << part;
        break;
      }
    }
  });

  // A side the pieces cover whole: every cell between their edges lies in one of them.
  for (int side = 0; side < 6; ++side) {
    const int n = pieceCount[side];
    // A single piece cannot cover the side, or the test for one neighbour would have hidden it
    // already.
    if ((hidden & (1u << side)) || n < 2) continue;
    const int a = side / 2, b = (a + 1) % 3, c = (a + 2) % 3;
    float bs[2 * kPieces + 2], cs[2 * kPieces + 2];
    int nb = 0, nc = 0;
    // The side's own edges come first, so that a strip no piece reaches still forms cells and is
    // found uncovered.
    bs[nb++] = -p.half[b];
    bs[nb++] = p.half[b];
    cs[nc++] = -p.half[c];
    cs[nc++] = p.half[c];
    for (int k = 0; k < n; ++k) {
      bs[nb++] = pieces[side][k].b0;
      bs[nb++] = pieces[side][k].b1;
      cs[nc++] = pieces[side][k].c0;
      cs[nc++] = pieces[side][k].c1;
    }
    std::sort(bs, bs + nb);
    std::sort(cs, cs + nc);
    bool covered = true;
    for (int i = 0; i + 1 < nb && covered; ++i) {
      // Cells thinner than the tolerance come from edges that nearly coincide and count as
      // nothing.
      if (bs[i + 1] - bs[i] <= kFlush) continue;
      // No edge runs through a cell, so its middle speaks for all of it. Two pieces from -0.5 to 0
      // and 0 to 0.5 give middles -0.25 and 0.25, each inside one of them.
      const float mb = (bs[i] + bs[i + 1]) * 0.5f;
      for (int j = 0; j + 1 < nc && covered; ++j) {
        if (cs[j + 1] - cs[j] <= kFlush) continue;
        const float mc = (cs[j] + cs[j + 1]) * 0.5f;
        bool in = false;
        for (int k = 0; k < n && !in; ++k) {
          const Piece& q = pieces[side][k];
          in = mb >= q.b0 && mb <= q.b1 && mc >= q.c0 && mc <= q.c1;
        }
        covered = in;
      }
    }
    if (covered) hidden |= 1u << side;
  }

  // Takes out the sides that were marked as settled at the start without being asked about.
  return hidden & sides;
}

// ---- applying a change ----

struct StructureMesh::Edit {
  render::Mesh::Data& d;
  CompoundCollider& collider;
  // Set when the stored faces no longer match the mesh or the cube, so that the vertex and index
  // arrays are filled from nothing.
  bool rewriteAll = false;
  // The collider holds no boxes yet, so the child ids kept in the slots mean nothing to it.
  bool newCollider = false;
  std::vector<uint32_t> removedSlots;  // by slot: a plate gone unseen may share its handle's index with a new one
  std::vector<uint64_t> removed;       // by handle
  std::vector<std::pair<uint64_t, Pose>> moved, added;
  Change change;
};

// True while the cube, mesh and collider are those of the last sync and the mesh still has the
// version that sync left, so that changing parts of it is enough.
bool StructureMesh::Prepared(const render::Mesh& cube, const render::Mesh& mesh,
                             const CompoundCollider& collider) const {
  return cube_.source == &cube && cube_.version == cube.version() && collider_.get() == &collider && mesh_ == &mesh &&
         mesh.version() == meshVersion_;
}

// The order matters: removals, moves and additions first settle slots and grid, then the faces are
// decided against the final neighbours, and last the arrays are cut to size and the triangles
// matched to the face count.
void StructureMesh::Apply(Edit& e) {
  render::Mesh::Data& d = e.d;
  CompoundCollider& collider = e.collider;
  const size_t per = cube_.perFace;
  const size_t parts = cube_.parts.size();
  std::vector<Vec3>& v = d.vertices;
  std::vector<Vec3>& n = d.normals;
  std::vector<Vec2>& uv = d.uv;
  // A partial edit names its ranges through VerticesChanged and IndicesChanged; a full rewrite
  // names none.
  if (!e.rewriteAll) d.ChangedOnly();

  auto writeFace = [&](uint32_t k) {
    // Face k owns the vertices from k * per on: with four to a face, face 3 has 12 to 15.
    const Face f = faces_[k];
    const Pose& p = slots_[f.slot].pose;
    const Cube::Part& part = cube_.parts[f.part];
    Vec3 from(0.f), normal(0.f);
    for (size_t i = 0; i < per; ++i) {
      const uint32_t c = part.vertices[i];
      v[k * per + i] = p.position + p.rotation * (cube_.vertices[c] * p.scale);
      // The inverse transpose of rotation x scale: the rotation of n / scale (once for a side's like normals).
      if (i == 0 || cube_.normals[c] != from) {
        from = cube_.normals[c];
        normal = SafeNormalize(p.rotation * (from / p.scale));
      }
      n[k * per + i] = normal;
      uv[k * per + i] = cube_.uv[c];
    }
    if (!e.rewriteAll) d.VerticesChanged(k * per, per);
  };
  auto addFace = [&](uint32_t s, int part) {
    const uint32_t k = uint32_t(faces_.size());
    faces_.push_back({s, uint8_t(part)});
    slots_[s].face[size_t(part)] = k;
    // Faces removed earlier in the same edit leave their vertices at the end until the final cut,
    // so new faces use that room first.
    if (v.size() < faces_.size() * per) {
      const size_t size = faces_.size() * per;
      // Moving the arrays costs them whole: twice the room, so that it seldom happens.
      if (v.capacity() < size) {
        v.reserve(size * 2);
        n.reserve(size * 2);
        uv.reserve(size * 2);
      }
      v.resize(size);
      n.resize(size);
      uv.resize(size);
    }
    writeFace(k);
  };
  auto removeFace = [&](uint32_t s, int part) {
    // Fills the hole with the last face, which keeps the faces gapless at the cost of one copy.
    // With ten faces of four vertices, removing face 3 copies 36 to 39 onto 12 to 15.
    const uint32_t k = slots_[s].face[size_t(part)];
    const uint32_t last = uint32_t(faces_.size() - 1);
    if (k != last) {
      std::copy_n(v.begin() + long(last * per), per, v.begin() + long(k * per));
      std::copy_n(n.begin() + long(last * per), per, n.begin() + long(k * per));
      std::copy_n(uv.begin() + long(last * per), per, uv.begin() + long(k * per));
      faces_[k] = faces_[last];
      // The plate that owns the moved face must learn its new place, or a later removal would take
      // out another plate's face.
      slots_[faces_[k].slot].face[faces_[k].part] = k;
      if (!e.rewriteAll) d.VerticesChanged(k * per, per);
    }
    faces_.pop_back();
    slots_[s].face[size_t(part)] = kNone;
  };
  auto dropFaces = [&](uint32_t s) {
    for (size_t p = 0; p < parts; ++p)
      if (slots_[s].face[p] != kNone) removeFace(s, int(p));
  };

  if (e.rewriteAll) {
    for (const Slot& s : slots_) NoteExtent(s.pose);
    faces_.clear();
    // With no face on record, the step that decides what shows adds each visible one afresh.
    for (Slot& s : slots_) s.face.fill(kNone);
    v.clear();
    n.clear();
    uv.clear();
  }
  if (e.newCollider)
    for (Slot& s : slots_) s.child = CompoundCollider::kNoChild;

  // The plates whose faces may show or hide now: those changed and their neighbours.
  std::vector<std::pair<uint64_t, uint8_t>> touched;  // a plate, and which of its sides to look at again
  std::vector<uint64_t> placed;
  auto remove = [&](uint32_t s) {
    // Copied because the slot may be overwritten below while the key is still needed.
    const uint64_t key = slots_[s].key;
    ++e.change.removed;
    // Asked while the box is still known: the neighbours it touched may now show sides it used to
    // hide.
    Neighbours(slots_[s].box, touched);
    dropFaces(s);
    collider.RemoveChild(slots_[s].child);
    adjacency_.Remove(key, slots_[s].box.centre);
    table_.Set(uint32_t(key >> 32), 0);
    const uint32_t last = uint32_t(slots_.size() - 1);
    if (s != last) {
      // The last slot takes the freed place, so its table entry and the owner number in its faces
      // have to follow.
      slots_[s] = slots_[last];
      table_.Set(uint32_t(slots_[s].key >> 32), s + 1);
      for (size_t p = 0; p < parts; ++p)
        if (slots_[s].face[p] != kNone) faces_[slots_[s].face[p]].slot = s;
    }
    slots_.pop_back();
  };
  // From the last slot down, so the last slot moving into a hole is never one still to go.
  std::sort(e.removedSlots.begin(), e.removedSlots.end(), std::greater<>());
  for (uint32_t s : e.removedSlots) remove(s);
  for (uint64_t key : e.removed)
    if (const uint32_t s = SlotOf(key); s != kNone) remove(s);
  auto place = [&](uint32_t s) {
    Slot& slot = slots_[s];
    // The box must be renewed before the grid entry and the neighbour search use it. The maximum
    // only grows, so searches may reach too far but not too short.
    slot.box = BoxOf(slot.pose);
    maxHalfDiagonal_ = std::max(maxHalfDiagonal_, glm::length(slot.box.half));
    adjacency_.Insert(slot.key, slot.box.centre, Near{slot.box, glm::length(slot.box.half)});
    collider.RemoveChild(slot.child);
    slot.child = AddBox(collider, slot.pose);
    NoteExtent(slot.pose);
    touched.emplace_back(slot.key, uint8_t(0x3f));
    placed.push_back(slot.key);
  };
  for (const auto& [key, pose] : e.moved) {
    const uint32_t s = SlotOf(key);
    if (s == kNone) continue;
    ++e.change.moved;
    // Finds the neighbours at the old place; those at the new place are added once all plates are
    // in position.
    Neighbours(slots_[s].box, touched);
    // Dropped even if they will show again, because their vertices were written for the old pose.
    dropFaces(s);
    adjacency_.Remove(key, slots_[s].box.centre);
    slots_[s].pose = pose;
    place(s);
  }
  for (const auto& [key, pose] : e.added) {
    // A handle that already has a slot is skipped, so a plate listed twice gets one box and one
    // set of faces.
    if (SlotOf(key) != kNone) continue;
    ++e.change.added;
    slots_.push_back(Slot{key, pose, Box{}, CompoundCollider::kNoChild, {}});
    slots_.back().face.fill(kNone);
    const uint32_t s = uint32_t(slots_.size() - 1);
    table_.Set(uint32_t(key >> 32), s + 1);
    place(s);
  }
  // A new collider gets every box again.
  if (e.newCollider)
    for (Slot& s : slots_)
      if (s.child == CompoundCollider::kNoChild) s.child = AddBox(collider, s.pose);
  // The neighbours of where the moved and added plates are now.
  for (size_t i = 0, n = placed.size(); i < n; ++i) {
    // Done after the last placement, so that plates added in one edit find each other whatever
    // their order.
    const uint32_t s = SlotOf(placed[i]);
    if (s != kNone) Neighbours(slots_[s].box, touched);
  }

  // Which faces show.
  if (per > 0) {
    marks_.resize(slots_.size(), 0u);
    // Raising the mark makes the older marks stale without clearing the array. When it wraps to 0,
    // old marks could match again, so they are wiped and counting restarts at 1.
    if (++mark_ == 0) {
      std::fill(marks_.begin(), marks_.end(), 0u);
      mark_ = 1;
    }
    sides_.resize(slots_.size(), 0);
    std::vector<uint32_t> order;
    auto ask = [&](uint32_t s, uint8_t sides) {
      // The first request for a plate in this edit resets its sides and queues it; later ones add
      // to the mask. Requests 0x02 and 0x08 lead to one check of 0x0a.
      if (marks_[s] != mark_) {
        marks_[s] = mark_;
        sides_[s] = 0;
        order.push_back(s);
      }
      sides_[s] |= sides;
    };
    if (e.rewriteAll) {
      for (uint32_t s = 0; s < slots_.size(); ++s) ask(s, 0x3f);
    } else {
      for (const auto& [key, sides] : touched)
        if (const uint32_t s = SlotOf(key); s != kNone) ask(s, sides);
    }
    for (uint32_t s : order) {
      // A cube without six sides has one part, treated as side 0, and HiddenSides reports nothing
      // hidden for it, so it is drawn.
      const uint32_t asked = sided_ ? sides_[s] : 0x3fu;
      const uint32_t hidden = HiddenSides(s, asked);
      for (size_t p = 0; p < parts; ++p) {
        const Cube::Part& part = cube_.parts[p];
        const int side = sided_ ? part.axis * 2 + (part.sign > 0.f ? 0 : 1) : 0;
        if (sided_ && !(asked & (1u << side))) continue;
        const bool shown = !(hidden & (1u << side));
        // Comparing what shows with what is there leaves a face that stays visible untouched.
        const bool has = slots_[s].face[p] != kNone;
        if (shown && !has) addFace(s, int(p));
        if (!shown && has) removeFace(s, int(p));
      }
    }
  }
  const size_t vertices = faces_.size() * per;
  // Cuts off the runs that removed faces left at the end.
  v.resize(vertices);
  n.resize(vertices);
  uv.resize(vertices);
  // A structure built anew has room to lose plates to damage (which exposes more faces).
  if (e.rewriteAll && v.capacity() < vertices + vertices / 2) {
    v.reserve(vertices + vertices / 2);
    n.reserve(vertices + vertices / 2);
    uv.reserve(vertices + vertices / 2);
  }

  // Triangles: the same pattern for every face slot, so they only ever grow at the end.
  d.colors.clear();
  d.subMeshes.resize(1);
  std::vector<uint32_t>& indices = d.subMeshes[0];
  const size_t perFace = cube_.indicesPerFace;
  // An index array that is not a whole number of faces cannot be continued and is built anew.
  if (e.rewriteAll || perFace == 0 || indices.size() % perFace != 0) indices.clear();
  if (perFace > 0) {
    const size_t had = indices.size();
    indices.resize(std::min(indices.size(), faces_.size() * perFace));
    if (indices.capacity() < faces_.size() * perFace) indices.reserve(faces_.size() * perFace * 3 / 2);
    // Continues after the faces that already have triangles. Going from ten faces to twelve with
    // six indices each keeps the first 60 and appends 12, offset by 10 * per and 11 * per.
    for (size_t k = indices.size() / perFace; k < faces_.size(); ++k)
      for (uint32_t i : cube_.parts[0].indices) indices.push_back(uint32_t(k * per) + i);
    if (!e.rewriteAll && indices.size() > had) d.IndicesChanged(0, had, indices.size() - had);
  }
  // Uses the extent gathered along the way, which spares a pass over all vertices and stays wide
  // enough after removals.
  if (hasExtent_) d.SetBounds(extent_);
}

// Finds what changed by comparing each plate's handle and pose with its slot, then applies it in
// one edit. It needs no notes, so it serves for the first build and whenever SyncNoted declines.
StructureMesh::Change StructureMesh::Sync(const std::vector<SceneObject*>& plates, const render::Mesh& cube,
                                          render::Mesh& mesh, CompoundCollider& collider) {
  const bool cubeChanged = cube_.source != &cube || cube_.version != cube.version();
  if (cubeChanged) ReadCube(cube);
  // Another cube may have another box, which makes the existing collider boxes wrong as well.
  const bool newCollider = collider_.get() != &collider || cubeChanged;
  if (newCollider) {
    collider.Clear();
    collider_ = &collider;
  }
  if (mesh.vertexLayout() != render::VertexLayout::Compact) mesh.SetVertexLayout(render::VertexLayout::Compact);
  // Anyone else changing the mesh (or a new cube) has every face written again.
  const bool rewriteAll = cubeChanged || mesh_ != &mesh || mesh.version() != meshVersion_;
  // A slot counts as seen when it holds the current stamp, so nothing is cleared between calls.
  // After a wrap to 0 the old stamps could match, hence the reset.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0u);
    stamp_ = 1;
  }
  // New entries hold 0, which is no valid stamp, so they start out unseen.
  seen_.resize(slots_.size(), 0u);
  std::vector<std::pair<uint64_t, Pose>> added, moved;
  int kept = 0;
  for (SceneObject* plate : plates) {
    const Transform& t = plate->transform();
    const Pose pose{t.localPosition(), t.localRotation(), t.localScale()};
    const uint64_t key = plate->handleKey();
    const uint32_t s = SlotOf(key);
    if (s == kNone) {
      added.emplace_back(key, pose);
      continue;
    }
    seen_[s] = stamp_;
    // An exact comparison: the smallest change to a pose moves the plate's box and faces.
    if (slots_[s].pose != pose) {
      moved.emplace_back(key, pose);
    } else {
      ++kept;
    }
  }
  std::vector<uint32_t> removed;
  for (size_t s = 0; s < slots_.size(); ++s)
    if (seen_[s] != stamp_) removed.push_back(uint32_t(s));

  // An empty structure gets a new grid too, since the cell size should fit the plates now
  // arriving.
  if (cubeChanged || !adjacency_.built() || slots_.empty()) {
    // Over the plates there and to come.
    float cell = 0.f;
    Vec3 lo(0.f), hi(0.f);
    bool any = false;
    // The new plates lend just their size and range here; Apply inserts them into the grid itself.
    for (const auto& [key, pose] : added) {
      const Vec3 s = glm::abs(pose.scale * cube_.boxSize);
      cell = std::max(cell, std::max(s.x, std::max(s.y, s.z)));
      const Vec3 c = BoxOf(pose).centre;
      lo = any ? glm::min(lo, c) : c;
      hi = any ? glm::max(hi, c) : c;
      any = true;
    }
    std::vector<CentreGrid<Near>::Entry> entries;
    // Includes slots about to be removed, because Apply takes them out of the grid and searches
    // around them first.
    for (Slot& s : slots_) {
      // Boxes computed from the former cube are out of date, and the grid entries copy them.
      if (cubeChanged) s.box = BoxOf(s.pose);
      entries.push_back({s.key, s.box.centre, Near{s.box, glm::length(s.box.half)}});
      maxHalfDiagonal_ = std::max(maxHalfDiagonal_, glm::length(s.box.half));
      const Vec3 size = glm::abs(s.pose.scale * cube_.boxSize);
      cell = std::max(cell, std::max(size.x, std::max(size.y, size.z)));
    }
    // Cells of about the reach of a neighbour search: few cells to a search, few plates to a cell.
    adjacency_.Build(std::move(entries), std::max(cell * 2.f, 0.05f), any ? &lo : nullptr, any ? &hi : nullptr);
  }
  Change change;
  mesh.EditData([&](render::Mesh::Data& d) {
    Edit e{d, collider, rewriteAll, newCollider, std::move(removed), {}, std::move(moved), std::move(added), {}};
    Apply(e);
    change = e.change;
  });
  change.kept = kept;
  mesh_ = &mesh;
  // Read after the edit, so that this change is not taken for someone else's next time.
  meshVersion_ = mesh.version();
  // From here on the damage paths' notes tell what changes.
  pending_ = Pending{};
  // Without a plate there is no parent to read a version from, so notes stay off until a Sync that
  // has plates.
  if (!plates.empty())
    if (const Transform* structure = plates.front()->transform().parent()) {
      pending_.version = structure->childrenVersion();
      pending_.valid = true;
    }
  return change;
}

void StructureMesh::NoteAdded(const Transform& structure, SceneObject* const* plates, size_t count) {
  if (!pending_.valid) return;
  // The child version must have risen by exactly the plates reported. From 7, four quarters must
  // lead to 11; another number means an unreported change, so the notes are dropped and the next
  // SyncNoted returns false.
  if (structure.childrenVersion() != pending_.version + count) {
    pending_ = Pending{};
    return;
  }
  pending_.version += count;
  for (size_t i = 0; i < count; ++i) pending_.added.emplace_back(plates[i]);
}

void StructureMesh::NoteRemoved(const Transform& structure, const SceneObject& plate) {
  if (!pending_.valid) return;
  // One removal must raise the version by exactly one, as for additions; otherwise the notes no
  // longer tell the whole change.
  if (structure.childrenVersion() != pending_.version + 1) {
    pending_ = Pending{};
    return;
  }
  ++pending_.version;
  // Keeps the handle key instead of a reference, as the object is going and its slot is found by
  // key.
  pending_.removed.push_back(plate.handleKey());
}

// Applies the noted changes without looking at the other plates. Returns false, with mesh,
// collider and notes untouched, when the notes are incomplete or the targets are not those last
// synced; the caller then needs a full Sync.
bool StructureMesh::SyncNoted(Transform& structure, const render::Mesh& cube, render::Mesh& mesh,
                              CompoundCollider& collider, Change* change) {
  if (!pending_.valid || structure.childrenVersion() != pending_.version || !Prepared(cube, mesh, collider))
    return false;
  std::vector<std::pair<uint64_t, Pose>> added;
  for (const Ref<SceneObject>& ref : pending_.added) {
    SceneObject* plate = ref.get();
    // Quarters that went again before the re-mesh were never drawn.
    if (!plate || plate->transform().parent() != &structure) continue;
    const Transform& t = plate->transform();
    added.emplace_back(plate->handleKey(), Pose{t.localPosition(), t.localRotation(), t.localScale()});
  }
  Change done;
  mesh.EditData([&](render::Mesh::Data& d) {
    // The list of moved plates is empty: poses are not compared here, so a plate shifted in place
    // is not picked up.
    Edit e{d, collider, false, false, {}, std::move(pending_.removed), {}, std::move(added), {}};
    Apply(e);
    done = e.change;
  });
  // Counted from the result: ten plates that lose one and gain its four quarters end as 13 slots,
  // of which 13 - 4 = 9 were kept.
  done.kept = int(slots_.size()) - done.added;
  meshVersion_ = mesh.version();
  // The version and the valid flag stay, so later notes continue from this state.
  pending_.added.clear();
  pending_.removed.clear();
  if (change) *change = done;
  return true;
}
