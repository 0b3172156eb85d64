/*
 * Keeps a mesh's arrays on the CPU and a packed copy of them on the GPU, brought up to date only
 * when the mesh is drawn. Edited moves the version on and notes which ranges are dirty; Draw calls
 * Upload, which compares versions and sends either everything or just those ranges. Vertices must
 * be set before triangles, as SetTriangles checks indices against the vertices present. Drawing
 * needs a current GL context, while building, combining and editing work without one.
 */
#include "platform/render/mesh.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <glm/gtc/packing.hpp>

#include "platform/core/log.h"
#include "platform/render/gl_context.h"

namespace engine::render {
namespace {
constexpr uint32_t kMax16 = 65535;

// The full layout, 36 bytes: 12 for position, 12 for normal, 4 for colour and 8 for texture
// coordinates. Upload copies it to the staging bytes as it lies.
struct PackedVertex {
  float position[3];
  float normal[3];
  uint8_t color[4];
  float uv[2];
};

uint8_t Channel(float v) {
  return uint8_t(Clamp01(v) * 255.f + 0.5f);
}
}  // namespace

// What the GPU holds of a mesh and how it was laid out. Upload compares the context, version,
// layout and index type with the mesh's present state to decide how much to send; Draw reads the
// ranges, index type and flags.
struct Mesh::Gpu {
  uint64_t context = 0;
  uint64_t version = 0;
  GLuint vao = 0, vbo = 0, ebo = 0;
  std::vector<std::pair<size_t, size_t>> ranges;  // first index, count per sub-mesh
  GLenum indexType = GL_UNSIGNED_INT;
  bool valid = true;
  bool configured = false;  // attributes set up, and the buffers hold the data
  bool compact = false;
  size_t vboBytes = 0, eboBytes = 0;  // storage, spare room included
  size_t vboHeld = 0, eboHeld = 0;    // bytes of it that hold the mesh as last sent
  uint32_t maxIndex = 0;              // the largest index sent (at least)
  std::vector<uint8_t> staging;       // packed data on its way up, kept between uploads
  ~Gpu() {
    // Buffer names mean something only in the context that made them; in another the same numbers
    // may belong to other objects, so nothing is deleted then.
    if (!vao || context != GlContext::Current()) return;
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &vbo);
    glDeleteBuffers(1, &ebo);
  }
};

Mesh::Mesh() = default;
Mesh::~Mesh() = default;

// The GPU side, version and dirty state are not copied, so the copy makes its own buffers when it
// is first drawn.
Mesh::Mesh(const Mesh& o)
    : name(o.name),
      vertices_(o.vertices_),
      normals_(o.normals_),
      colors_(o.colors_),
      uv_(o.uv_),
      subMeshes_(o.subMeshes_),
      indexFormat_(o.indexFormat_),
      bounds_(o.bounds_),
      layout_(o.layout_) {}

const std::vector<uint32_t>& Mesh::GetIndices(int subMesh) const {
  static const std::vector<uint32_t> kNone;
  return subMesh >= 0 && subMesh < int(subMeshes_.size()) ? subMeshes_[size_t(subMesh)] : kNone;
}

// Triangles set earlier are not checked again here; if the new array is too short for them, Upload
// finds out and the mesh is not drawn.
void Mesh::SetVertices(std::vector<Vec3> v) {
  vertices_ = std::move(v);
  RecalculateBounds();
  Changed();
}
void Mesh::SetNormals(std::vector<Vec3> n) {
  normals_ = std::move(n);
  Changed();
}
void Mesh::SetColors(std::vector<Color> c) {
  colors_ = std::move(c);
  Changed();
}
void Mesh::SetUV(std::vector<Vec2> uv) {
  uv_ = std::move(uv);
  Changed();
}

// All checks come before the first change, so a refused call leaves the mesh as it was. Indices
// must be below the present vertex count: with 4 vertices, 3 passes and 4 fails.
bool Mesh::SetTriangles(std::vector<uint32_t> indices, int subMesh, std::string* error) {
  if (subMesh < 0) {
    if (error) *error = "negative sub-mesh index";
    return false;
  }
  if (indices.size() % 3 != 0) {
    if (error) *error = Str("index count ", indices.size(), " is not a multiple of 3");
    return false;
  }
  const uint32_t n = uint32_t(vertices_.size());
  for (uint32_t i : indices) {
    if (i >= n) {
      if (error) *error = Str("index ", i, " is out of range (", n, " vertices)");
      return false;
    }
    if (indexFormat_ == IndexFormat::UInt16 && i > kMax16) {
      if (error) *error = Str("index ", i, " does not fit the mesh's 16-bit indices");
      return false;
    }
  }
  // Setting sub-mesh 2 of a mesh that has one also adds an empty sub-mesh 1.
  if (subMesh >= int(subMeshes_.size())) subMeshes_.resize(size_t(subMesh) + 1);
  subMeshes_[size_t(subMesh)] = std::move(indices);
  Changed();
  return true;
}

bool Mesh::SetIndexFormat(IndexFormat format, std::string* error) {
  if (format == IndexFormat::UInt16 && vertices_.size() > kMax16) {
    if (error) *error = Str("16-bit indices cannot address ", vertices_.size(), " vertices");
    return false;
  }
  indexFormat_ = format;
  Changed();
  return true;
}

void Mesh::SetSubMeshCount(int count) {
  subMeshes_.resize(size_t(std::max(count, 1)));
  Changed();
}

void Mesh::Clear() {
  vertices_.clear();
  normals_.clear();
  colors_.clear();
  uv_.clear();
  subMeshes_.assign(1, {});
  bounds_ = Bounds();
  Changed();
}

void Mesh::RecalculateBounds() {
  if (vertices_.empty()) {
    bounds_ = Bounds();
    return;
  }
  Vec3 lo = vertices_[0], hi = vertices_[0];
  for (const Vec3& v : vertices_) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  bounds_.SetMinMax(lo, hi);
}

// Sums the normals of the faces around each vertex. The cross product's length is twice the
// triangle's area, so large faces weigh more than small ones. Indices must be within the vertices,
// which Upload makes sure of before it calls this on a copy.
void Mesh::RecalculateNormals() {
  std::vector<Vec3> n(vertices_.size(), Vec3(0.f));
  for (const auto& tris : subMeshes_) {
    for (size_t i = 0; i + 2 < tris.size(); i += 3) {
      const Vec3& a = vertices_[tris[i]];
      const Vec3& b = vertices_[tris[i + 1]];
      const Vec3& c = vertices_[tris[i + 2]];
      // Clockwise fronts in left-handed axes: (b - a) x (c - a) points out.
      const Vec3 f = glm::cross(b - a, c - a);
      n[tris[i]] += f;
      n[tris[i + 1]] += f;
      n[tris[i + 2]] += f;
    }
  }
  for (Vec3& v : n) v = SafeNormalize(v);
  normals_ = std::move(n);
  Changed();
}

// Joins the parts in local arrays and moves them in at the end, so a refusal changes nothing and
// this mesh may itself be one of the parts. Parts without a mesh are skipped.
bool Mesh::CombineMeshes(const std::vector<CombineInstance>& parts, bool mergeSubMeshes, std::string* error) {
  size_t total = 0;
  bool anyColors = false, anyUv = false;
  for (const auto& p : parts) {
    if (!p.mesh) continue;
    total += p.mesh->vertices_.size();
    anyColors = anyColors || !p.mesh->colors_.empty();
    anyUv = anyUv || !p.mesh->uv_.empty();
  }
  if (indexFormat_ == IndexFormat::UInt16 && total > kMax16) {
    if (error) *error = Str("combined mesh has ", total, " vertices, more than 16-bit indices can address");
    return false;
  }
  std::vector<Vec3> v, n;
  std::vector<Color> c;
  std::vector<Vec2> uv;
  // Merging fills this one list; otherwise each sub-mesh taken adds its own, so subs.back() is the
  // right target either way.
  std::vector<std::vector<uint32_t>> subs(mergeSubMeshes ? 1 : 0);
  v.reserve(total);
  n.reserve(total);
  for (const auto& p : parts) {
    if (!p.mesh) continue;
    const Mesh& m = *p.mesh;
    const uint32_t base = uint32_t(v.size());
    // The inverse transpose keeps normals at right angles to their surface when the scale differs
    // between axes.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(p.transform)));
    const bool hasNormals = m.normals_.size() == m.vertices_.size();
    // All of the part's vertices are copied even when one sub-mesh is chosen, so its indices need
    // only `base` added: after a 4-vertex part, index 2 becomes 6.
    for (size_t i = 0; i < m.vertices_.size(); ++i) {
      v.push_back(Vec3(p.transform * Vec4(m.vertices_[i], 1.f)));
      n.push_back(hasNormals ? SafeNormalize(normalMatrix * m.normals_[i]) : Vec3(0.f));
      if (anyColors) c.push_back(m.colors_.size() == m.vertices_.size() ? m.colors_[i] : Color::White());
      if (anyUv) uv.push_back(m.uv_.size() == m.vertices_.size() ? m.uv_[i] : Vec2(0.f));
    }
    for (int s = 0; s < m.subMeshCount(); ++s) {
      if (p.subMeshIndex >= 0 && s != p.subMeshIndex) continue;
      if (!mergeSubMeshes) subs.emplace_back();
      auto& out = subs.back();
      for (uint32_t i : m.subMeshes_[size_t(s)]) out.push_back(base + i);
    }
  }
  if (subs.empty()) subs.emplace_back();
  vertices_ = std::move(v);
  normals_ = std::move(n);
  colors_ = std::move(c);
  uv_ = std::move(uv);
  subMeshes_ = std::move(subs);
  RecalculateBounds();
  Changed();
  return true;
}

namespace {
// Each face has four vertices of its own, as its corners need that face's normal and coordinates:
// 24 vertices and 36 indices in all.
std::shared_ptr<Mesh> BuildCube() {
  auto m = std::make_shared<Mesh>();
  m->name = "Cube";
  std::vector<Vec3> v, n;
  std::vector<Vec2> uv;
  std::vector<uint32_t> idx;
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& f : normals) {
    // Seen from outside (looking along -f): screen up and right.
    const Vec3 up = f.y > 0.5f ? Vec3(0, 0, 1) : f.y < -0.5f ? Vec3(0, 0, -1) : Vec3(0, 1, 0);
    // For the face towards -z, up is +y and this gives +x, the right-hand side for someone looking
    // along +z.
    const Vec3 right = glm::cross(up, -f);
    const uint32_t b = uint32_t(v.size());
    const Vec3 corners[4] = {f - right - up, f - right + up, f + right + up, f + right - up};
    const Vec2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
      v.push_back(corners[i] * 0.5f);
      n.push_back(f);
      uv.push_back(uvs[i]);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(b + i);
  }
  m->SetVertices(std::move(v));
  m->SetNormals(std::move(n));
  m->SetUV(std::move(uv));
  m->SetTriangles(std::move(idx));
  return m;
}

std::shared_ptr<Mesh> BuildQuad() {
  auto m = std::make_shared<Mesh>();
  m->name = "Quad";
  m->SetVertices({{-0.5f, -0.5f, 0.f}, {-0.5f, 0.5f, 0.f}, {0.5f, 0.5f, 0.f}, {0.5f, -0.5f, 0.f}});
  m->SetNormals(std::vector<Vec3>(4, Vec3(0.f, 0.f, -1.f)));
  m->SetUV({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
  m->SetTriangles({0, 1, 2, 0, 2, 3});
  return m;
}
}  // namespace

const std::shared_ptr<Mesh>& Mesh::Cube() {
  // One per thread, as drawing changes the mesh's GPU state and the current context is per thread
  // as well. An edit to it shows wherever the thread uses the cube.
  thread_local std::shared_ptr<Mesh> cube = BuildCube();
  return cube;
}

const std::shared_ptr<Mesh>& Mesh::Quad() {
  thread_local std::shared_ptr<Mesh> quad = BuildQuad();
  return quad;
}

namespace {
// Sorts ranges and joins those that overlap or lie close (one copy of a short
// gap is cheaper than another call).
void Merge(std::vector<std::pair<size_t, size_t>>& ranges, size_t gap) {
  std::sort(ranges.begin(), ranges.end());
  size_t w = 0;
  for (size_t r = 0; r < ranges.size(); ++r) {
    // With a gap of 64, (0, 10) and (40, 5) become (0, 45). w never passes r, so results are
    // written only over entries already read.
    if (w > 0 && ranges[r].first <= ranges[w - 1].first + ranges[w - 1].second + gap) {
      const size_t end = std::max(ranges[w - 1].first + ranges[w - 1].second, ranges[r].first + ranges[r].second);
      ranges[w - 1].second = end - ranges[w - 1].first;
    } else {
      ranges[w++] = ranges[r];
    }
  }
  ranges.resize(w);
}

constexpr size_t kMaxRanges = 4096;
constexpr size_t kCompactStride = 20;

// Three signed 10-bit fields, x lowest, as GL_INT_2_10_10_10_REV reads them; the top two bits stay
// 0. -1 becomes -511, which is 0x201 in ten bits. The cast goes through int32_t because turning a
// negative float straight into an unsigned integer is undefined.
uint32_t PackNormal(const Vec3& n) {
  auto field = [](float v) { return uint32_t(int32_t(std::nearbyint(std::clamp(v, -1.f, 1.f) * 511.f))) & 0x3ffu; };
  return field(n.x) | (field(n.y) << 10) | (field(n.z) << 20);
}

// A float's half, as glm::packHalf2x16 makes it. Values a half holds exactly
// (texture coordinates mostly are: 0, 1, 0.5) are re-spelt, not rounded.
uint32_t Half(float f) {
  uint32_t i;
  std::memcpy(&i, &f, 4);
  const uint32_t sign = (i >> 16) & 0x8000u;
  const uint32_t e = (i >> 23) & 0xffu;
  if ((i & 0x7fffffffu) == 0) return sign;
  // The exponents are stored with offsets of 127 and 15, hence the 112. For 0.5, e is 126, giving
  // 14 << 10 = 0x3800. The range 113 to 142 is that of normal halves, and the mask makes sure that
  // no mantissa bit is lost.
  if (e >= 113 && e <= 142 && (i & 0x1fffu) == 0) return sign | ((e - 112) << 10) | ((i & 0x7fffffu) >> 13);
  return glm::packHalf2x16(Vec2(f, 0.f)) & 0xffffu;
}
}  // namespace

// Records a changed range and keeps the list bounded. Edits that follow on from each other grow
// the last range: (0, 4) then (4, 4) leave (0, 8).
void Mesh::Dirty::Add(size_t first, size_t count) {
  if (all || count == 0) return;
  if (!ranges.empty() && ranges.back().first + ranges.back().second == first) {
    ranges.back().second += count;
    return;
  }
  ranges.emplace_back(first, count);
  if (ranges.size() < kMaxRanges) return;
  Merge(ranges, 0);
  if (ranges.size() < kMaxRanges / 2) return;
  // Too scattered to keep apart: one span over them all.
  const size_t lo = ranges.front().first, hi = ranges.back().first + ranges.back().second;
  // The merged ranges are sorted and apart, so the first starts lowest and the last ends highest.
  // Elements between them are sent again unchanged.
  ranges.assign(1, {lo, hi - lo});
}

// Calling this or IndicesChanged lets Upload send only the reported ranges, even when count is 0.
// An edit must therefore report each element it touched, new ones at the end included.
void Mesh::Data::VerticesChanged(size_t first, size_t count) {
  partial = true;
  if (count) vertexRanges.emplace_back(first, count);
}

void Mesh::Data::IndicesChanged(int subMesh, size_t first, size_t count) {
  partial = true;
  if (!count) return;
  indexRanges.emplace_back(first, count);
  indexSubMeshes.push_back(subMesh);
}

// Takes in the result of an edit in place. Bounds that came with it are used as they are,
// otherwise they are computed over all vertices. The new version makes the next Upload look at the
// dirty state; an edit that reported no ranges counts as changing everything.
void Mesh::Edited(Data& data) {
  if (data.hasBounds) {
    bounds_ = data.bounds;
  } else {
    RecalculateBounds();
  }
  ++version_;
  if (!data.partial) {
    dirtyVertices_.All();
    dirtyIndices_.All();
    return;
  }
  for (const auto& [first, count] : data.vertexRanges) dirtyVertices_.Add(first, count);
  for (size_t i = 0; i < data.indexRanges.size(); ++i) {
    // Ranges are kept for a single sub-mesh; in any other the offsets of the later ones may move.
    if (data.indexSubMeshes[i] != 0 || subMeshes_.size() != 1) {
      dirtyIndices_.All();
      break;
    }
    dirtyIndices_.Add(data.indexRanges[i].first, data.indexRanges[i].second);
  }
}

void Mesh::SetVertexLayout(VertexLayout layout) {
  if (layout == layout_) return;
  layout_ = layout;
  Changed();
}

// Colours force the full layout, as the compact one has no room for them. Upload recognises the
// compact layout by this number, so the two sizes must differ.
size_t Mesh::gpuVertexBytes() const {
  return layout_ == VertexLayout::Compact && colors_.empty() ? kCompactStride : sizeof(PackedVertex);
}

size_t Mesh::gpuBytes() const {
  return gpu_ ? gpu_->vboBytes + gpu_->eboBytes : 0;
}

namespace {
// A buffer of `bytes` in place of `buffer` (bound to `target`), holding its first `held` bytes; bound in its place.
GLuint Grown(GLenum target, GLuint buffer, size_t bytes, size_t held) {
  // The copy targets leave the vertex array's index binding alone until the new buffer is ready.
  // Attribute pointers still name the old buffer, so for vertices they must be set again
  // afterwards.
  GLuint grown = 0;
  glGenBuffers(1, &grown);
  glBindBuffer(GL_COPY_WRITE_BUFFER, grown);
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
  glBindBuffer(GL_COPY_READ_BUFFER, buffer);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(held));
  glBindBuffer(GL_COPY_READ_BUFFER, 0);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  glBindBuffer(target, grown);
  return grown;
}
}  // namespace

// Brings the GPU copy up to the present version and leaves the vertex array bound. The index check
// comes before the vertices and indices are sent, so nothing is sent from a mesh that cannot be
// drawn.
void Mesh::Upload() const {
  const uint64_t context = GlContext::Current();
  // In a new context the old names mean nothing: fresh objects start unconfigured, which makes the
  // upload below a full one.
  if (!gpu_ || gpu_->context != context) {
    gpu_ = std::make_unique<Gpu>();
    gpu_->context = context;
    glGenVertexArrays(1, &gpu_->vao);
    glGenBuffers(1, &gpu_->vbo);
    glGenBuffers(1, &gpu_->ebo);
    glBindVertexArray(gpu_->vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu_->ebo);
  }
  Gpu& g = *gpu_;
  // Bound before the early return, because Draw needs it even when nothing has changed.
  glBindVertexArray(g.vao);
  if (g.version == version_) return;
  // Noted before the index check, so a mesh that fails it is reported once per version and not at
  // each draw.
  g.version = version_;

  const bool compact = gpuVertexBytes() == kCompactStride;
  const bool normalsMissing = normals_.size() != vertices_.size();
  const GLenum indexType = indexFormat_ == IndexFormat::UInt16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  // Computed normals may change outside the edited range, so a mesh without its own is sent whole.
  bool allVertices = dirtyVertices_.all || !g.configured || compact != g.compact || normalsMissing;
  bool allIndices = dirtyIndices_.all || !g.configured || indexType != g.indexType || subMeshes_.size() != 1;
  auto setAttributes = [&] {
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    if (compact) {
      const GLsizei stride = GLsizei(kCompactStride);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 4, GL_INT_2_10_10_10_REV, GL_TRUE, stride, reinterpret_cast<void*>(12));
      // With the array off, the shader gets the constant colour that Draw sets.
      glDisableVertexAttribArray(2);
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 2, GL_HALF_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(16));
    } else {
      const GLsizei stride = sizeof(PackedVertex);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<void*>(offsetof(PackedVertex, position)));
      glEnableVertexAttribArray(1);
      glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PackedVertex, normal)));
      glEnableVertexAttribArray(2);
      glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                            reinterpret_cast<void*>(offsetof(PackedVertex, color)));
      glEnableVertexAttribArray(3);
      glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(PackedVertex, uv)));
    }
  };
  if (!g.configured || compact != g.compact) {
    setAttributes();
    g.configured = true;
    g.compact = compact;
  }

  // Vertices set shorter after the triangles leave indices pointing past them,
  // and data edited in place may hold indices 16 bits cannot: nothing is drawn.
  // The largest index is kept (an upper bound once triangles went): only
  // indices written since need a look, unless the vertices fell below it.
  const size_t limit =
      indexFormat_ == IndexFormat::UInt16 ? std::min<size_t>(vertices_.size(), kMax16 + 1) : vertices_.size();
  bool any = false;
  for (const auto& s : subMeshes_) any = any || !s.empty();
  if (allIndices || (any && g.maxIndex >= limit)) {
    uint32_t top = 0;
    for (const auto& s : subMeshes_)
      for (uint32_t i : s) top = std::max(top, i);
    g.maxIndex = top;
  } else {
    const auto& s = subMeshes_[0];
    for (const auto& [first, count] : dirtyIndices_.ranges)
      for (size_t k = first; k < std::min(first + count, s.size()); ++k) g.maxIndex = std::max(g.maxIndex, s[k]);
  }
  // A mesh without triangles passes. With 16-bit indices the limit is at most 65536, so index
  // 65535 still fits.
  g.valid = !any || g.maxIndex < limit;
  if (!g.valid) {
    Log::Error(
        Str("mesh \"", name, "\" has triangles past the ", limit, " vertices its indices can address; not drawn"));
    // Everything goes up once the data can be drawn again.
    g.configured = false;
    return;
  }

  // Vertices: the buffer grows with room to spare, and keeps its storage otherwise.
  const size_t stride = compact ? kCompactStride : sizeof(PackedVertex);
  const size_t vertexBytes = vertices_.size() * stride;
  glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  if (vertexBytes > g.vboBytes) {
    // Half as much again: 1000 compact vertices take 20000 bytes and reserve 30000, so growth up
    // to 1500 needs no new buffer.
    const size_t bytes = vertexBytes + vertexBytes / 2;
    if (allVertices || g.vboHeld == 0) {
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
      // The new storage holds nothing yet, so dirty ranges alone would leave holes.
      allVertices = true;
    } else {
      // What the buffer holds is copied over on the GPU: only the change is packed and sent.
      g.vbo = Grown(GL_ARRAY_BUFFER, g.vbo, bytes, g.vboHeld);
      setAttributes();
    }
    g.vboBytes = bytes;
  }
  // Missing attributes: computed normals, white, zero texture coordinates.
  std::vector<Vec3> computed;
  const std::vector<Vec3>* normals = &normals_;
  if (normalsMissing) {
    // The normals are worked out on a copy, as this method is const and the mesh must still count
    // as having none.
    Mesh copy(*this);
    copy.RecalculateNormals();
    computed = copy.normals_;
    normals = &computed;
  }
  // Packs a range into staging and sends it. Ranges are cut to the present length, as they may
  // date from before the array got shorter.
  auto sendVertices = [&](size_t first, size_t count) {
    if (first >= vertices_.size()) return;
    count = std::min(count, vertices_.size() - first);
    if (g.staging.size() < count * stride) g.staging.resize(count * stride);
    uint8_t* out = g.staging.data();
    // A face's vertices share their normal: packed once for a run of like ones.
    Vec3 lastNormal(0.f);
    uint32_t normal = PackNormal(lastNormal);
    for (size_t i = first; i < first + count; ++i, out += stride) {
      const Vec3& pos = vertices_[i];
      const Vec3& nor = (*normals)[i];
      const Vec2 t = i < uv_.size() ? uv_[i] : Vec2(0.f);
      if (compact) {
        const float position[3] = {pos.x, pos.y, pos.z};
        if (std::memcmp(&nor, &lastNormal, sizeof nor) != 0) {
          lastNormal = nor;
          normal = PackNormal(nor);
        }
        const uint32_t uv = Half(t.x) | (Half(t.y) << 16);
        std::memcpy(out, position, 12);
        std::memcpy(out + 12, &normal, 4);
        std::memcpy(out + 16, &uv, 4);
        continue;
      }
      PackedVertex p;
      p.position[0] = pos.x, p.position[1] = pos.y, p.position[2] = pos.z;
      p.normal[0] = nor.x, p.normal[1] = nor.y, p.normal[2] = nor.z;
      const Color c = i < colors_.size() ? colors_[i] : Color::White();
      p.color[0] = Channel(c.r), p.color[1] = Channel(c.g), p.color[2] = Channel(c.b), p.color[3] = Channel(c.a);
      p.uv[0] = t.x, p.uv[1] = t.y;
      std::memcpy(out, &p, sizeof p);
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(first * stride), GLsizeiptr(count * stride), g.staging.data());
  };
  if (allVertices) {
    sendVertices(0, vertices_.size());
  } else {
    Merge(dirtyVertices_.ranges, 64);
    for (const auto& [first, count] : dirtyVertices_.ranges) sendVertices(first, count);
  }
  dirtyVertices_.all = false;
  dirtyVertices_.ranges.clear();
  g.vboHeld = vertexBytes;

  // Indices: every sub-mesh one after the other.
  g.ranges.clear();
  size_t total = 0;
  for (const auto& s : subMeshes_) {
    // Sub-meshes of 36 and 6 indices give (0, 36) and (36, 6).
    g.ranges.emplace_back(total, s.size());
    total += s.size();
  }
  const size_t size = indexType == GL_UNSIGNED_SHORT ? 2 : 4;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
  if (total * size > g.eboBytes) {
    const size_t bytes = total * size + total * size / 2;
    if (allIndices || g.eboHeld == 0) {
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
      allIndices = true;
    } else {
      g.ebo = Grown(GL_ELEMENT_ARRAY_BUFFER, g.ebo, bytes, g.eboHeld);
    }
    g.eboBytes = bytes;
  }
  g.indexType = indexType;
  auto sendIndices = [&](size_t subMesh, size_t first, size_t count) {
    const auto& s = subMeshes_[subMesh];
    if (first >= s.size()) return;
    count = std::min(count, s.size() - first);
    if (g.staging.size() < count * size) g.staging.resize(count * size);
    if (size == 2) {
      uint16_t* out = reinterpret_cast<uint16_t*>(g.staging.data());
      // No index is cut short, as the check above kept them all below 65536.
      for (size_t k = 0; k < count; ++k) out[k] = uint16_t(s[first + k]);
    } else {
      std::memcpy(g.staging.data(), s.data() + first, count * 4);
    }
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr((g.ranges[subMesh].first + first) * size),
                    GLsizeiptr(count * size), g.staging.data());
  };
  if (allIndices) {
    for (size_t s = 0; s < subMeshes_.size(); ++s) sendIndices(s, 0, subMeshes_[s].size());
  } else {
    Merge(dirtyIndices_.ranges, 256);
    for (const auto& [first, count] : dirtyIndices_.ranges) sendIndices(0, first, count);
  }
  dirtyIndices_.all = false;
  dirtyIndices_.ranges.clear();
  g.eboHeld = total * size;
}

// Draws one sub-mesh with the shader in use, uploading first if needed. Bad numbers, empty
// sub-meshes and meshes that failed the index check draw nothing.
void Mesh::Draw(int subMesh) const {
  if (vertices_.empty() || subMesh < 0 || subMesh >= int(subMeshes_.size())) return;
  Upload();
  if (!gpu_->valid || subMesh >= int(gpu_->ranges.size())) return;
  const auto [first, count] = gpu_->ranges[size_t(subMesh)];
  if (count == 0) return;
  // Compact vertices carry no colour: they are white.
  if (gpu_->compact) glVertexAttrib4f(2, 1.f, 1.f, 1.f, 1.f);
  const size_t size = gpu_->indexType == GL_UNSIGNED_SHORT ? 2 : 4;
  // GL takes the start as a byte offset into the index buffer: index 36 in 16 bits is byte 72.
  glDrawElements(GL_TRIANGLES, GLsizei(count), gpu_->indexType, reinterpret_cast<void*>(first * size));
}

}  // namespace engine::render
