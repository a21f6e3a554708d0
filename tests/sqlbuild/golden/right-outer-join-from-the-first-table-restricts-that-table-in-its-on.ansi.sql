SELECT 
  a.x
FROM 
  t1 a
  RIGHT OUTER JOIN t2 b ON a.k = b.k AND a.v = 1, 
  t3 c, 
  t4 d
WHERE 
  b.w = 2