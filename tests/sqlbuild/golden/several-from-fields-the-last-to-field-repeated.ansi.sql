SELECT 
  a.x
FROM 
  t1 a
  LEFT OUTER JOIN t2 b ON a.f1 = b.g1 AND a.f2 = b.g2 AND a.f3 = b.g2, 
  t3 c, 
  t4 d