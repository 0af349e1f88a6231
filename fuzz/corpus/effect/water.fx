// Water: the bump map, scrolled along the flow and turned by BampTrans, ripples the lookup
// into the background; a swell runs along the flow, the far water (top of the picture)
// moves less, and the surface is shaded, lit by the half vector and tinted. The mask says
// where (white: everywhere).
texture BumpMap;
float4 BampTrans = {0.02, 0.0, 0.0, 0.02};  // 2 x 2, row by row
float3 P1 = {-0.998, -1.0, -0.998};
float3 P2 = {1.0, 1.0327, 1.0};
float  Time;
float2 Direction1 = {-34.8, -29.2};
float2 Direction2 = {-0.0019, -0.0016};
float  Shadows;
float3 Vhalf = {0.447, 0.894, 0.0};
float3 Color = {1.0, 1.0, 1.0};
float2 Scale = {1.0, 1.0};
texture Mask;
texture Background;

sampler Bump { Texture = BumpMap; MinFilter = Linear; MagFilter = Linear; AddressU = Wrap; AddressV = Wrap; }
sampler Picture { Texture = Background; MinFilter = Linear; MagFilter = Linear; AddressU = Mirror; AddressV = Mirror; }
sampler Where { Texture = Mask; MinFilter = Linear; MagFilter = Linear; AddressU = Clamp; AddressV = Clamp; }

pixelshader Water {
  vec4 ps_main() {
    vec2 uv = v_texcoord0.xy;
    // Seen at a slant, ripples are flatter than they are wide.
    vec2 p = uv * Scale * vec2(1.0, 1.8);
    // Two octaves of the bump map drifting with the flow; offsets in -1..1.
    vec2 b = texture(Bump, p + Direction2 * Time * 20.0).xy * 2.0 - 1.0;
    b = 0.65 * b + 0.35 * (texture(Bump, p * 2.3 - Direction2 * Time * 12.0).yx * 2.0 - 1.0);
    // The bump-environment step: row vector times the turning 2 x 2 matrix.
    vec2 d = vec2(b.x * BampTrans.x + b.y * BampTrans.z, b.x * BampTrans.y + b.y * BampTrans.w);
    // A swell along the flow; Direction1 is long for short waves.
    float k = length(Direction1);
    float swell = sin(dot(p, Direction1) + Time * 3.0);
    float amount = length(BampTrans.xy);
    d += (k > 0.0 ? -Direction1 / k : vec2(0.0)) * swell * amount * 0.35;
    // Depth: shallow water (P1.x near 0) refracts little; the far water moves less.
    float far = 1.0 / max(abs(P2.y), 1.0);
    d *= clamp(-P1.x, 0.0, 1.0) * mix(far, 1.0, uv.y);
    vec3 n = normalize(vec3(d * 12.0, 1.0));
    vec3 scene = texture(Picture, uv + d).rgb;
    float shade = 1.0 - Shadows * clamp((n.x + n.y) * 1.5, 0.0, 1.0);
    float highlight = 0.7 * Vhalf.z * pow(max(dot(n, normalize(vec3(Vhalf.xy * 0.3, 1.0))), 0.0), 48.0);
    vec3 colour = scene * shade * Color + vec3(highlight);
    vec4 m = texture(Where, uv);
    return vec4(clamp(colour, 0.0, 1.0), m.a * max(m.r, max(m.g, m.b)));
  }
}

technique Main   { pass { PixelShader = Water; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
technique MainFX { pass { PixelShader = Water; AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; } }
