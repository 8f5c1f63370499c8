#pragma once
// The numbers on the wire that the operations use: the bridge commands that say what the
// bridge does with a frame, and the DALI commands and answers (IEC 62386-102 numbering).

namespace lumenor {

namespace bridgecommand {
inline constexpr int Status = 1; // the bridge answers with its status byte
inline constexpr int Send = 16;  // one DALI frame without answer
// A configuration command, which gear carries out only when it comes twice in succession.
inline constexpr int SendConfiguration = 17;
inline constexpr int Query = 18; // a DALI query: marker byte, then the answer
} // namespace bridgecommand

namespace dali {
inline constexpr int Off = 0;
inline constexpr int RecallMaxLevel = 5;
inline constexpr int GoToScene0 = 16;             // GO TO SCENE 0-15 are 16-31
inline constexpr int DataTransferRegister = 0xA3; // special command: the first byte, no target
inline constexpr int StoreDtrAsFadeTime = 46;
inline constexpr int QueryControlGear = 145;
inline constexpr int QueryLampPowerOn = 147;
inline constexpr int QueryActualLevel = 160;

inline constexpr int Yes = 255;  // the answer YES
inline constexpr int Mask = 255; // as a level: no level
} // namespace dali

} // namespace lumenor
